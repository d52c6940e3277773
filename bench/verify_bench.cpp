// Signature verification throughput against hashing the same bytes with
// BLAKE2b alone, and the peak memory of a download-and-verify.
//   tevani-bench-verify throughput PACKAGE SIGNATURE PUBLIC_KEY ROUNDS
//   tevani-bench-verify download URL SIGNATURE PUBLIC_KEY TRUST_STORE
// Files hold the texts as the manifest and the build carry them (base64).
#include <sodium.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "update/service.hpp"
#include "update/signature.hpp"

namespace {

// A file that cannot be opened reads as an empty string, so a bad path shows up later as a failed
// verification or download and not here.
std::string read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Strips only trailing CR and LF, the line ending a text file adds after its base64. Other
// whitespace is kept.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so a single step can
// only be measured as growth between two calls.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int throughput(char** argv) {
  const std::string package = read_file(argv[2]);
  const std::string signature = trimmed(read_file(argv[3]));
  const std::string key = trimmed(read_file(argv[4]));
  const int rounds = std::atoi(argv[5]);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()),
                                            package.size());
  using Clock = std::chrono::steady_clock;
  std::vector<double> verify_s;
  std::vector<double> hash_s;
  for (int round = 0; round < rounds; ++round) {
    // Alternate the two so that the machine's noise falls on both alike.
    auto start = Clock::now();
    auto verified = tevani::update::verify_signature(bytes, signature, key);
    verify_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    // Checked after the clock has been read, so the test costs no measured time. One failed round
    // ends the run without a result line.
    if (!verified) {
      std::fprintf(stderr, "verification failed: %s\n", verified.error().message.c_str());
      return 1;
    }
    // The digest has the longest size the library offers, and the null key makes this a plain,
    // unkeyed hash.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    start = Clock::now();
    crypto_generichash(digest, sizeof digest, bytes.data(), bytes.size(), nullptr, 0);
    hash_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  // Sorting puts the median at size/2, so one disturbed round cannot shift the rate as it would a
  // mean. Five rounds use index 2, the third smallest; four rounds also use index 2, the upper of
  // the middle pair.
  std::sort(verify_s.begin(), verify_s.end());
  std::sort(hash_s.begin(), hash_s.end());
  const double mib = static_cast<double>(package.size()) / (1 << 20);
  const double verify_rate = mib / verify_s[verify_s.size() / 2];
  const double hash_rate = mib / hash_s[hash_s.size() / 2];
  // The package size cancels out, leaving hash time over verify time: medians of 0.95 s and 1.00 s
  // give 0.950 and PASS, while 0.80 s and 1.00 s give MISS. A MISS is only printed; the exit
  // status stays 0.
  const double ratio = verify_rate / hash_rate;
  std::printf("%8.0f MiB  verify %8.1f MiB/s  hash %8.1f MiB/s  ratio %.3f  target >= 0.9  %s\n",
              mib, verify_rate, hash_rate, ratio, ratio >= 0.9 ? "PASS" : "MISS");
  return 0;
}

int download(char** argv) {
  tevani::update::UpdateRecord record;
  // The loopback server's own certificate, trusted as a user's SSL_CERT_FILE would be.
  record.trust_file = argv[5];
  record.version = "1.48.0";
  record.download_url = argv[2];
  record.signature = trimmed(read_file(argv[3]));
  record.public_key = trimmed(read_file(argv[4]));
  // Sampled after the signature and key are read, so their memory belongs to the baseline and the
  // growth comes from the download call.
  const long before = peak_rss_kib();
  auto package = tevani::update::download(record);
  const long after = peak_rss_kib();
  if (!package) {
    std::fprintf(stderr, "download failed: %s\n", package.error().message.c_str());
    return 1;
  }
  // Bytes and KiB are both brought to MiB before dividing. A 100 MiB package that raises the peak
  // by 120 MiB gives 1.200 and PASS; 140 MiB gives MISS.
  const double size_mib = static_cast<double>(package->size()) / (1 << 20);
  const double grown_mib = static_cast<double>(after - before) / 1024;
  const double ratio = grown_mib / size_mib;
  std::printf("%8.0f MiB  peak grew %8.1f MiB  ratio %.3f  target < 1.3  %s\n", size_mib, grown_mib,
              ratio, ratio < 1.3 ? "PASS" : "MISS");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede other libsodium calls. The result is negative only on failure; 1 means it was
  // already initialised.
  if (sodium_init() < 0) return 1;
  // Both modes take four operands after the mode name, so argc == 6 is what lets them read argv[2]
  // to argv[5] unchecked.
  if (argc == 6 && std::string(argv[1]) == "throughput") return throughput(argv);
  if (argc == 6 && std::string(argv[1]) == "download") return download(argv);
  std::fprintf(stderr, "usage: see the comment at the top of verify_bench.cpp\n");
  return 2;
}
