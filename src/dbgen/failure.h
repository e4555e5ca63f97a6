// How a step of the run tells why it failed, from where it happens: the
// message, the name it is about and the reason the system gave. The driver
// prints it as it stands.
#ifndef KELDRA_DBGEN_FAILURE_H_
#define KELDRA_DBGEN_FAILURE_H_

struct Failure {
  const char* message = nullptr;  // with "%s" for `name`; a leading newline
                                  // ends a line of dots or stars first
  const char* name = nullptr;
  const char* reason = nullptr;  // the line that says why, or nullptr
};

// Fills `err` and returns false, so that a step can fail in one statement.
inline bool Fail(Failure* err, const char* message, const char* name,
                 const char* reason = nullptr) {
  *err = Failure{message, name, reason};
  return false;
}

#endif  // KELDRA_DBGEN_FAILURE_H_
