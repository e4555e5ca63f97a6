// How a step of the run tells why it failed, from where it happens: what it
// could not do to which file, and why. The driver prints it, as one line
// "Can not <verb> this <name> <role> file[ : <detail>] !" and the reason on
// the line after it; where the console stands and the bell are its own.
#ifndef KELDRA_BASE_FAILURE_H_
#define KELDRA_BASE_FAILURE_H_

#include <cstddef>

// The room for a reason made for one failure (what is wrong in a program).
constexpr std::size_t kFailTextSize = 512;

struct Failure {
  const char* verb = nullptr;     // "open", "create", "read", "write", "use", "convert"
  const char* role = nullptr;     // "input", "intermediate", "output", "new output"
  const char* name = nullptr;     // the file, as given or as keldra made its name
  const char* detail = nullptr;   // what is wrong with it, on the same line, or nullptr
  const char* reason = nullptr;   // the line that says why or what to do, or nullptr
  char text[kFailTextSize] = {};  // a reason made for this failure, when `reason` is it
};

// Fills `err` and returns false, so that a step can fail in one statement.
inline bool Fail(Failure* err, const char* verb, const char* role, const char* name,
                 const char* detail = nullptr, const char* reason = nullptr) {
  err->verb = verb;
  err->role = role;
  err->name = name;
  err->detail = detail;
  err->reason = reason;
  return false;
}

#endif  // KELDRA_BASE_FAILURE_H_
