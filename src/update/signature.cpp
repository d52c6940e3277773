/*
 * Accepts a package only when two Ed25519 signatures hold under one public key: the first over the
 * package or its hash, the second over the first signature and the trusted comment. Key and
 * signature each arrive as base64 of a small text file with further base64 lines inside, so they
 * are decoded as a file and then line by line into fixed-size fields. verify_signature parses the
 * key, then the signature, and compares their key ids before it verifies anything.
 */
#include "update/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/utf8.hpp"

namespace tevani::update {
namespace {

constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view unsupported_algorithm =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view different_key =
    "The signature was created with a different key than the one provided";
constexpr std::string_view verification_failed = "The signature verification failed";
constexpr std::string_view trusted_prefix = "trusted comment: ";

constexpr std::size_t key_id_size = 8;

using base::fail;
using base::Result;

// Standard base64 with canonical padding and nothing else, not even white space.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Three bytes for every four characters, plus three for an incomplete last group: 5 characters
  // give 1 * 3 + 3 = 6 bytes. The true length is set after decoding.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium stops at a foreign character without failing, so the end is
  // compared too. "QUJD!" decodes three bytes and stops at offset 4, reported as symbol 33; "QQ"
  // runs out of text where its padding should be and is reported as that.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    const std::size_t offset = end != nullptr ? static_cast<std::size_t>(end - text.data()) : 0;
    if (offset < text.size())
      return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[offset])) +
                  ", offset " + std::to_string(offset) + ".");
    return fail("Invalid padding");
  }
  out.resize(length);
  return out;
}

// The outer form: base64 of a text file.
Result<std::string> decode_file(std::string_view text) {
  auto bytes = decode_base64(text);
  if (!bytes) return std::unexpected(bytes.error());
  std::string decoded(bytes->begin(), bytes->end());
  if (!base::is_utf8(decoded))
    return fail(std::string("\"")
                    .append(base::sanitize_utf8(text))
                    .append("\" is not a valid base64 string: it must be the contents of the "
                            "package's \".sig\" signature file, as a string"));
  return decoded;
}

// Lines split at line feeds, a carriage return before one dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line feed adds no empty line: "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The file's lines, when it is base64 of a text of at least `count` lines.
Result<std::vector<std::string>> file_lines(std::string_view text, std::size_t count) {
  auto file = decode_file(text);
  if (!file) return std::unexpected(file.error());
  auto lines = lines_of(*file);
  if (lines.size() < count) return fail(std::string(invalid_encoding));
  // Copied into strings, because the views point into the decoded text, which ends with this
  // function.
  return std::vector<std::string>(lines.begin(), lines.end());
}

// The algorithm of a key or signature line: Ed25519, the message itself
// ("Ed") or its BLAKE2b hash ("ED") signed.
bool is_ed25519(const std::vector<std::uint8_t>& line) {
  // Reads two bytes without a size check; callers pass only lines that decode_line has held to a
  // longer, fixed size.
  return line[0] == 'E' && (line[1] == 'd' || line[1] == 'D');
}

// The exact size lets callers copy fields at fixed offsets. The decoder's own message is dropped;
// callers report invalid_encoding instead.
std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size) {
  auto bytes = decode_base64(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return *bytes;
}

struct PublicKey {
  std::array<std::uint8_t, key_id_size> key_id;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
  bool prehashed;
  std::array<std::uint8_t, key_id_size> key_id;
  std::array<std::uint8_t, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature;
};

Result<PublicKey> read_public_key(std::string_view text) {
  auto lines = file_lines(text, 2);
  if (!lines) return std::unexpected(lines.error());
  // The first line is not looked at. The second holds 2 algorithm bytes, 8 of key id and 32 of
  // key, 42 in all.
  auto bytes = decode_line((*lines)[1], 2 + key_id_size + crypto_sign_PUBLICKEYBYTES);
  if (!bytes) return fail(std::string(invalid_encoding));
  if (!is_ed25519(*bytes)) return fail(std::string(unsupported_algorithm));
  PublicKey key;
  std::copy_n(bytes->begin() + 2, key_id_size, key.key_id.begin());
  std::copy_n(bytes->begin() + 2 + key_id_size, key.key.size(), key.key.begin());
  return key;
}

Result<Signature> read_signature(std::string_view text) {
  auto lines = file_lines(text, 4);
  if (!lines) return std::unexpected(lines.error());
  auto main = decode_line((*lines)[1], 2 + key_id_size + crypto_sign_BYTES);
  if (!main || !(*lines)[2].starts_with(trusted_prefix)) return fail(std::string(invalid_encoding));
  auto global = decode_line((*lines)[3], crypto_sign_BYTES);
  if (!global) return fail(std::string(invalid_encoding));
  // Comes after all the decoding, so a malformed line is reported as bad encoding even when the
  // algorithm is unsupported too.
  if (!is_ed25519(*main)) return fail(std::string(unsupported_algorithm));
  Signature signature;
  signature.prehashed = (*main)[1] == 'D';
  std::copy_n(main->begin() + 2, key_id_size, signature.key_id.begin());
  std::copy_n(main->begin() + 2 + key_id_size, crypto_sign_BYTES, signature.signature.begin());
  // The second signature covers the comment without its prefix, so only the rest is kept.
  signature.trusted_comment = (*lines)[2].substr(trusted_prefix.size());
  std::copy_n(global->begin(), crypto_sign_BYTES, signature.global_signature.begin());
  return signature;
}

}  // namespace

Result<void> verify_signature(std::span<const std::uint8_t> package,
                              std::string_view signature_text, std::string_view public_key_text) {
  // Gives 1 when the library is already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) return fail("the cryptography library could not start");
  auto key = read_public_key(public_key_text);
  if (!key) return std::unexpected(key.error());
  auto signature = read_signature(signature_text);
  if (!signature) return std::unexpected(signature.error());
  // Before any arithmetic: another key's signature can never verify.
  if (signature->key_id != key->key_id) return fail(std::string(different_key));

  int checked = -1;
  if (signature->prehashed) {
    // The full 64 bytes, hashed without a key, are what was signed; a shorter BLAKE2b digest is a
    // different hash, not a prefix of this one.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature->signature.data(), digest.data(), digest.size(),
                                          key->key.data());
  } else {
    checked = crypto_sign_verify_detached(signature->signature.data(), package.data(),
                                          package.size(), key->key.data());
  }
  if (checked != 0) return fail(std::string(verification_failed));

  // The signed message is the 64 raw signature bytes followed directly by the comment, so a
  // 10-byte comment gives 74 bytes. A comment altered or taken from another signature fails here,
  // although the package itself has verified.
  std::vector<std::uint8_t> global(signature->signature.begin(), signature->signature.end());
  global.insert(global.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (crypto_sign_verify_detached(signature->global_signature.data(), global.data(), global.size(),
                                  key->key.data()) != 0)
    return fail(std::string(verification_failed));
  return {};
}

}  // namespace tevani::update
