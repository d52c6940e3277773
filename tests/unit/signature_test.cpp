// Signatures made at test time by the minisign command-line tool, an
// independent implementation, then tampered with one way at a time.
#include "update/signature.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.hpp"

namespace tevani::update {
namespace {

// Binary mode keeps the bytes as minisign wrote them; a file that cannot be opened gives an empty
// string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The encoded length from libsodium includes the NUL it writes: three bytes need four characters,
// so the buffer is 5 long and is cut to 4.
std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Base64 turns four characters into at most three bytes, so a buffer as long as the text is large
// enough, and it is cut to the decoded length. Callers pass encoded lines from files that minisign
// wrote.
std::string from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                    text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// A final line feed adds no empty line: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // Without a further line feed, end is npos, and npos - start is still longer than what
    // remains, so substr takes the rest.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The last line gets the ending too, so splitting and joining gives back a text that ended in a
// line feed. Passing "\r\n" converts the line ends.
std::string join_lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// A decoded line of the file with some of its bytes changed, encoded again.
std::string edit_line(const std::string& file, std::size_t index,
                      const std::function<void(std::string&)>& edit) {
  auto lines = split_lines(file);
  std::string bytes = from_base64(lines[index]);
  edit(bytes);
  // Encoding again keeps the line valid base64, so a changed byte gets past the decoder and is
  // judged by the check that the case is about.
  lines[index] = to_base64(bytes);
  return join_lines(lines);
}

// The folder, the keys, the package and the signatures are made once and shared by all tests here.
// The tests only read them and make changes on copies, so their order does not matter.
class SignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // sodium_init returns 1 when the library is already initialised and only a negative value on
    // failure.
    ASSERT_GE(sodium_init(), 0);
    char pattern[] = "/tmp/signature-test-XXXXXX";
    dir_ = new std::filesystem::path(mkdtemp(pattern));
    package_ = new std::string();
    // The factor 7 is odd, so the 200 bytes are all different modulo 256: 3, 10, 17 and so on, 255
    // at index 36, then 6. The package thus holds a line feed and bytes above 127.
    for (int i = 0; i < 200; ++i) package_->push_back(static_cast<char>(i * 7 + 3));
    std::ofstream(*dir_ / "package", std::ios::binary) << *package_;
    // An ASSERT leaves only the function it stands in, here the lambda, so the commands after a
    // failed one still run. Input comes from /dev/null so that a prompt cannot hang the test.
    auto run = [](const std::string& command) {
      ASSERT_EQ(std::system((command + " >/dev/null 2>&1 </dev/null").c_str()), 0) << command;
    };
    const std::string d = dir_->string();
    // -W makes keys without a password, so signing below needs no input. The second pair exists to
    // sign the same package with a key the verifier is not given.
    run("minisign -G -W -p " + d + "/key.pub -s " + d + "/key.sec");
    run("minisign -G -W -p " + d + "/other.pub -s " + d + "/other.sec");
    run("minisign -S -s " + d + "/key.sec -m " + d + "/package -x " + d +
        "/prehashed.sig -t 'tevani 1.48.0'");
    // -l asks for the legacy form, which signs the package itself and not its hash.
    run("minisign -S -l -s " + d + "/key.sec -m " + d + "/package -x " + d +
        "/legacy.sig -t 'tevani 1.48.0'");
    run("minisign -S -s " + d + "/other.sec -m " + d + "/package -x " + d +
        "/other.sig -t 'tevani 1.48.0'");
  }
  static void TearDownTestSuite() {
    // The folder has to be removed before dir_ is deleted, since its path is read from there.
    std::filesystem::remove_all(*dir_);
    delete dir_;
    delete package_;
  }

  static std::string file(const char* name) { return read_file(*dir_ / name); }
  // The key is encoded twice: the whole key file, comment line included, is wrapped in another
  // layer of base64. Signatures are passed in the same way.
  static std::string key() { return to_base64(file("key.pub")); }

  // The default key is evaluated at each call that omits it, so it is read after the set-up has
  // written the file.
  static base::Result<void> verify(const std::string& package, const std::string& signature_text,
                                   const std::string& key_text = key()) {
    return verify_signature({reinterpret_cast<const std::uint8_t*>(package.data()), package.size()},
                            signature_text, key_text);
  }
  // Success becomes "ok", so one string comparison covers both outcomes.
  static std::string message(const base::Result<void>& result) {
    return result ? "ok" : result.error().message;
  }

  static std::filesystem::path* dir_;
  static std::string* package_;
};

std::filesystem::path* SignatureTest::dir_ = nullptr;
std::string* SignatureTest::package_ = nullptr;

// The tests compare whole messages, so these must match the library's texts word for word.
constexpr const char* failed = "The signature verification failed";
constexpr const char* invalid = "Invalid encoding in minisign data";
constexpr const char* unsupported =
    "This signature algorithm is not supported by this implementation";

TEST_F(SignatureTest, TamperMatrix) {
  const std::string prehashed = file("prehashed.sig");
  const std::string legacy = file("legacy.sig");
  // Makes sure the tool really produced both forms; otherwise the legacy rows would repeat the
  // prehashed ones.
  ASSERT_EQ(from_base64(split_lines(prehashed)[1]).substr(0, 2), "ED");
  ASSERT_EQ(from_base64(split_lines(legacy)[1]).substr(0, 2), "Ed");
  // Puts the text in as it stands, without encoding, which lets a case set a comment or a line
  // that is not base64.
  auto with_line = [](const std::string& sig, std::size_t index, const std::string& text) {
    auto lines = split_lines(sig);
    lines[index] = text;
    return join_lines(lines);
  };
  auto dropped_last_line = [](const std::string& sig) {
    auto lines = split_lines(sig);
    lines.pop_back();
    return join_lines(lines);
  };
  auto pub_with = [](const std::function<void(std::string&)>& edit) {
    return to_base64(edit_line(file("key.pub"), 1, edit));
  };

  // Decoder messages give the character code and its position: 61 is '=', and one appended to the
  // text sits at an offset equal to the old length. In SignatureLineTruncated, 96 of 100
  // characters still decode, but to 72 bytes where 74 are needed. A changed key id is reported as
  // a different key, before any signature check fails.
  struct Case {
    const char* name;
    std::string signature;  // the outer (base64) text
    std::string key;
    std::string expected;
  } cases[] = {
      {"Prehashed", to_base64(prehashed), key(), "ok"},
      {"Legacy", to_base64(legacy), key(), "ok"},
      {"CarriageReturnLineEnds", to_base64(join_lines(split_lines(prehashed), "\r\n")),
       to_base64(join_lines(split_lines(file("key.pub")), "\r\n")), "ok"},
      {"NoFinalLineFeed", to_base64(prehashed.substr(0, prehashed.size() - 1)), key(), "ok"},
      {"TrustedCommentChanged",
       to_base64(with_line(prehashed, 2, "trusted comment: tevani 1.49.0")), key(), failed},
      {"TrustedCommentChangedLegacy",
       to_base64(with_line(legacy, 2, "trusted comment: tevani 1.49.0")), key(), failed},
      {"GlobalSignatureFlipped",
       to_base64(edit_line(prehashed, 3, [](std::string& b) { b[5] ^= 1; })), key(), failed},
      {"SignatureFlipped", to_base64(edit_line(prehashed, 1, [](std::string& b) { b[40] ^= 1; })),
       key(), failed},
      {"AnotherKey", to_base64(file("other.sig")), key(),
       "The signature was created with a different key than the one provided"},
      {"AnotherKeyIdOnly", to_base64(edit_line(prehashed, 1, [](std::string& b) { b[3] ^= 1; })),
       key(), "The signature was created with a different key than the one provided"},
      // "untrusted comment: ..." stops the decoder at its first space.
      {"RawFileNotBase64", prehashed, key(), "Invalid symbol 32, offset 9."},
      {"RawKeyNotBase64", to_base64(prehashed), file("key.pub"), "Invalid symbol 32, offset 9."},
      {"ExtraPadding", to_base64(prehashed) + "=", key(),
       "Invalid symbol 61, offset " + std::to_string(to_base64(prehashed).size()) + "."},
      {"MissingPadding",
       to_base64(prehashed.substr(0, prehashed.size() - 1))
           .substr(0, to_base64(prehashed.substr(0, prehashed.size() - 1)).size() - 1),
       key(), "Invalid padding"},
      {"WhiteSpaceInOuterText", to_base64(prehashed) + "\n", key(),
       "Invalid symbol 10, offset " + std::to_string(to_base64(prehashed).size()) + "."},
      {"NotUtf8", to_base64("\xff\xfe\n"), key(),
       "\"" + to_base64("\xff\xfe\n") +
           "\" is not a valid base64 string: it must be the contents of the package's \".sig\" "
           "signature file, as a string"},
      {"ThreeLines", to_base64(dropped_last_line(prehashed)), key(), invalid},
      {"SignatureLineTruncated",
       to_base64(with_line(prehashed, 1, split_lines(prehashed)[1].substr(0, 96))), key(), invalid},
      {"SignatureLineTooLong",
       to_base64(edit_line(prehashed, 1, [](std::string& b) { b += "xyz"; })), key(), invalid},
      {"GlobalLineTooShort",
       to_base64(edit_line(prehashed, 3, [](std::string& b) { b.pop_back(); })), key(), invalid},
      {"TrustedPrefixMissing", to_base64(with_line(prehashed, 2, "trusted comment:tevani")), key(),
       invalid},
      {"InnerLineNotBase64", to_base64(with_line(prehashed, 3, "!!!!")), key(), invalid},
      {"UnsupportedAlgorithm",
       to_base64(edit_line(prehashed, 1, [](std::string& b) { b[1] = 'x'; })), key(), unsupported},
      {"KeyUnsupportedAlgorithm", to_base64(prehashed),
       pub_with([](std::string& b) { b[0] = 'X'; }), unsupported},
      {"KeyWrongLength", to_base64(prehashed), pub_with([](std::string& b) { b.pop_back(); }),
       invalid},
      {"KeyOneLine", to_base64(prehashed), to_base64(split_lines(file("key.pub"))[0]), invalid},
      {"EmptySignature", "", key(), invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message(verify(*package_, c.signature, c.key)), c.expected);
  }
}

// The message about a different key can only come after the configured key was decoded, so it
// proves that key is readable. The signature comes from a pair generated in the set-up, which the
// configured key cannot match.
TEST_F(SignatureTest, TheBuildsKeyReadsAndRefusesAnotherKeysSignature) {
  auto config = core::build_config();
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(
      message(verify(*package_, to_base64(file("prehashed.sig")), (*config)->updater.public_key)),
      "The signature was created with a different key than the one provided");
}

TEST_F(SignatureTest, EverySingleByteChangeOfThePackageFails) {
  for (const char* name : {"prehashed.sig", "legacy.sig"}) {
    const std::string signature = to_base64(file(name));
    for (std::size_t at = 0; at < package_->size(); ++at) {
      std::string changed = *package_;
      // Flipping one bit guarantees a different byte, for example 3 becomes 35.
      changed[at] = static_cast<char>(changed[at] ^ 0x20);
      // ASSERT stops at the first accepted change instead of reporting up to 200 of them.
      ASSERT_EQ(message(verify(changed, signature)), failed) << name << " byte " << at;
    }
    // A byte added at the end or missing at the front must fail as well, not only changes that
    // keep the length.
    EXPECT_EQ(message(verify(*package_ + "x", signature)), failed) << name;
    EXPECT_EQ(message(verify(package_->substr(1), signature)), failed) << name;
  }
}

}  // namespace
}  // namespace tevani::update
