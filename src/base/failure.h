// How a step of the run tells why it failed, from where it happens: what it
// could not do to which file, and why. The driver prints it, as one line
// "Can not <verb> this <name> <role> file[ : <detail>] !" and the reason on
// the line after it; where the console stands and the bell are its own.
#ifndef KELDRA_BASE_FAILURE_H_
#define KELDRA_BASE_FAILURE_H_

#include <cstddef>
#include <cstdio>

// The room for a reason made for one failure (what is wrong in a program):
// two names shown whole, up to 400 bytes each as \xNN.
constexpr std::size_t kFailTextSize = 4096;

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

// Formats why a step failed into the text of `err` (from `format` and its
// arguments, cut to the text's room) and returns false: for a step below
// the driver, which knows what is wrong but not which file the run names
// nor what it was doing; its caller completes `err` with Failed().
template <class... Args>
bool Reason(Failure* err, const char* format, Args... args) {
  std::snprintf(err->text, sizeof err->text, format, args...);
  err->reason = err->text;
  return false;
}

// The same for a text without arguments.
inline bool Reason(Failure* err, const char* text) { return Reason(err, "%s", text); }

// Completes `err`, whose reason a lower step gave (Reason), with what the
// run could not do to which file; returns false.
inline bool Failed(Failure* err, const char* verb, const char* role, const char* name) {
  return Fail(err, verb, role, name, nullptr, err->text);
}

#endif  // KELDRA_BASE_FAILURE_H_
