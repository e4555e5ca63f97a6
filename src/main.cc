// keldra's entry point: the run sequence is in keldra.cc.
#include "keldra.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

// Windows gives the command line as UTF-16: keldra takes it from there, as
// UTF-8, and not through the code page, which would turn a name it cannot
// show into another name. An argument that is no Unicode text (a lone
// surrogate) is refused.
int main() {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (wide == nullptr) return 1;
  std::vector<std::string> args(static_cast<std::size_t>(argc));
  std::vector<char*> argv;
  for (int i = 0; i < argc; i++) {
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, nullptr, 0, nullptr,
                                nullptr);
    if (n <= 0) {
      std::fputs("An argument is no Unicode text. \r\n", stderr);
      LocalFree(wide);
      return 1;
    }
    args[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1,
                        &args[static_cast<std::size_t>(i)][0], n, nullptr, nullptr);
    argv.push_back(&args[static_cast<std::size_t>(i)][0]);
  }
  LocalFree(wide);
  argv.push_back(nullptr);
  return Keldra(argc, argv.data());
}
#else
int main(int argc, char* argv[]) { return Keldra(argc, argv); }
#endif
