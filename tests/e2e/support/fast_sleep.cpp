// Preloaded into the shell by the update tests, so that hours between update
// checks pass in seconds: the sleeps of the thread named "updater" are
// divided by TEVANI_TEST_SLEEP_DIVISOR. Nothing else is touched: the other
// threads' waits, every clock and every I/O timeout keep real time, so a
// loaded machine cannot make a network wait time out early.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr long nanos_per_second = 1'000'000'000L;

long divisor() {
  static const long value = [] {
    const char* text = std::getenv("TEVANI_TEST_SLEEP_DIVISOR");
    long parsed = 1;
    if (text != nullptr) std::from_chars(text, text + std::strlen(text), parsed);
    return parsed > 1 ? parsed : 1L;
  }();
  return value;
}

bool in_updater() {
  char name[16] = {};
  return pthread_getname_np(pthread_self(), name, sizeof name) == 0 &&
         std::strcmp(name, "updater") == 0;
}

long double nanos_of(const timespec& span) {
  return static_cast<long double>(span.tv_sec) * nanos_per_second + span.tv_nsec;
}

timespec span_of(long double nanos) {
  const auto whole = static_cast<long long>(nanos);
  return {static_cast<time_t>(whole / nanos_per_second),
          static_cast<long>(whole % nanos_per_second)};
}

}  // namespace

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
  using Real = int (*)(const timespec*, timespec*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "nanosleep"));
  const long by = divisor();
  if (request == nullptr || by <= 1 || !in_updater()) return real(request, remaining);
  const timespec shorter = span_of(nanos_of(*request) / by);
  timespec left{};
  const int result = real(&shorter, &left);
  // An interrupted sleep reports what is left in the caller's own units.
  if (result != 0 && errno == EINTR && remaining != nullptr)
    *remaining = span_of(nanos_of(left) * by);
  return result;
}
