// Switches POSIXLY_CORRECT in this process's environment, which the option
// scanner reads once when it is made. A test that turns it on turns it off again
// before it ends, so that the tests after it scan in GNU order.
#ifndef ZZD_TESTS_SUPPORT_POSIXLY_CORRECT_H_
#define ZZD_TESTS_SUPPORT_POSIXLY_CORRECT_H_

#include <cstdlib>

namespace zzd::test_support {

inline void SetPosixlyCorrect(bool on) {
#if defined(_WIN32)
  // An empty value removes the variable.
  _putenv_s("POSIXLY_CORRECT", on ? "1" : "");
#else
  if (on) {
    setenv("POSIXLY_CORRECT", "1", 1);
  } else {
    unsetenv("POSIXLY_CORRECT");
  }
#endif
}

}  // namespace zzd::test_support

#endif  // ZZD_TESTS_SUPPORT_POSIXLY_CORRECT_H_
