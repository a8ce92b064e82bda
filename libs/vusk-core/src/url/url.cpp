/*
 * Turns URL text into Url records and back, and reads and writes form-urlencoded pairs. parse_url
 * first strips and sanitises the input, then runs a state machine that reads one byte per step and
 * hands bytes on by moving the position back. Host text goes through parse_host, which produces an
 * IPv6, opaque, domain or IPv4 host. The percent-encode set predicates decide which bytes each
 * part escapes. The Url accessors rebuild pathname, href and origin from the stored fields.
 */
#include "vusk/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstring>

namespace vusk {
namespace {

// Returned by the at() lambdas past either end of the input; being negative, it never equals a
// byte value 0–255.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  // ORing 0x20 folds 'A'–'F' onto 'a'–'f', so 'B' and 'b' both give 11; callers must have checked
  // is_hex first.
  return (c | 0x20) - 'a' + 10;
}
// Only ASCII letters change; bytes of multibyte UTF-8 pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The Port state drops a port equal to this value, and effective_port restores it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Percent-encode sets, as predicates over one byte.
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
// Each set extends a smaller one: fragment and query add to the C0 set, path adds to query, and
// userinfo adds to path. Bytes above 0x7E count as controls, so each byte of a non-ASCII character
// is escaped on its own.
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= ']') || c == '^' || c == '|';
}

// Escapes with uppercase hex, so a space under the path set becomes "%20".
void encode_byte(std::string& out, unsigned char c, bool (*in_set)(unsigned char)) {
  static const char* digits = "0123456789ABCDEF";
  if (in_set(c)) {
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
  } else {
    out += char(c);
  }
}

// Invalid UTF-8 becomes U+FFFD, as the rules work on scalar values.
std::string sanitize_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = in[i];
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    int need = 0;
    // lo and hi bound only the second byte: after E0 it must be A0 or above, after ED at most 9F,
    // after F0 at least 90, and after F4 at most 8F. The loop then resets the bounds to 80–BF for
    // the later bytes.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      need = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    size_t j = i + 1;
    int got = 0;
    while (need > 0 && got < need && j < in.size()) {
      unsigned char d = in[j];
      if (d < lo || d > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    if (need > 0 && got == need) {
      out.append(in.substr(i, j - i));
    } else {
      out += "\xEF\xBF\xBD";
    }
    // After a bad sequence, skips the bytes that did match, or at least one byte, so the truncated
    // prefix E2 82 followed by 'A' becomes one U+FFFD and then 'A'. Lead bytes 80–C1 and F5–FF
    // leave need at 0, so each of them becomes its own U+FFFD.
    i = (need > 0 && got == need) ? j : std::max(j, i + 1);
  }
  return out;
}

// Covers NUL through space, which parse_url trims from both ends.
bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
// Domains also reject '%', which can only remain after percent-decoding, as well as every control
// byte and DEL.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }
// The letter pair must end the text or be followed by a separator, so "C:/x" qualifies but "C:x"
// does not.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  if (s == ".") return true;
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && lower(s[2]) == 'e';
}
// Lowercasing first lets "%2E" and "%2e" match alike.
bool is_double_dot(std::string_view s) {
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// --- IPv4 -------------------------------------------------------------------------------------------------

// Parses one dotted part: decimal, 0x-hex or 0-octal. Values past 2^32 are clamped (they fail anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part fails, so "1..2" is rejected by parse_ipv4.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // A prefix needs at least two characters, so a lone "0" stays decimal, while "0x" on its own
  // leaves nothing to read and yields 0.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c))
      d = hex_value(c);
    else if (radix == 10 && is_digit(c))
      d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7')
      d = c - '0';
    else
      return std::nullopt;
    v = v * radix + d;
    if (v > (1ull << 40)) v = 1ull << 40;
  }
  return v;
}

// Always returns at least one part: "" gives [""] and "a." gives ["a", ""].
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  // One trailing empty label is ignored, so "1.2.3.4." still ends in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // A host such as "example.0x1" counts as numeric, and parse_ipv4 then fails on "example", so
  // parse_host rejects it instead of treating it as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); })) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte; the last part fills all the bytes that remain.
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // limit is 256^(5 − count). With "0x7f.1" the numbers are [127, 1], the limit is 2^24, and ip =
  // (127 << 24) + 1, which is 127.0.0.1.
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ip = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ip += numbers[i] << (8 * (3 - i));
  return std::uint32_t(ip);
}

// --- IPv6 -------------------------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  // Zero-initialised, so any pieces a "::" leaves out stay zero.
  std::array<std::uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < in.size() ? (unsigned char)in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The increment reserves at least one zero piece for the "::", and compress records the index
    // where the pieces written after it begin.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" fails.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // A piece takes at most four hex digits; a fifth is neither ':' nor '.' and fails below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // A '.' means the digits just read start an embedded IPv4, so they are re-read as decimal,
      // and that needs two free pieces.
      p -= length;
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != kEof) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int n = at(p) - '0';
          // A multi-digit octet that starts with 0, such as "01", fails.
          if (v4 == -1)
            v4 = n;
          else if (v4 == 0)
            return std::nullopt;
          else
            v4 = v4 * 10 + n;
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        a[piece] = std::uint16_t(a[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      // Exactly four octets are needed, and the IPv4 part must end the input.
      if (seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single trailing ':' fails.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    a[piece++] = std::uint16_t(value);
  }
  if (compress != -1) {
    // Moves the pieces after compress to the end of the array. For "::1", compress is 1 and piece
    // is 2, so one swap moves the 1 to a[7].
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return a;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // Finds the first longest run of zero pieces with length at least 2; because best_len starts at
  // 1 and the test is strict, a lone zero is never compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // Writes only ":" in mid-address, because the previous piece already appended one.
      // [1,0,0,2,0,0,0,3] gives "[1:0:0:2::3]".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", a[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// --- hosts ------------------------------------------------------------------------------------------------

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Pure ASCII with no "xn--" label is only lowercased, without calling ICU.
  bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return (unsigned char)c < 0x80; });
  if (ascii) {
    std::string low;
    for (char c : domain) low += lower(c);
    bool punycode = false;
    for (auto label : split_dots(low))
      if (label.substr(0, 4) == "xn--") punycode = true;
    if (!punycode) return low;
  }
  UErrorCode err = U_ZERO_ERROR;
  // Opened once on the first call that reaches this line and kept for later calls; a null handle
  // stays null, and each such call returns nullopt.
  static UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                           UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                       &err);
  if (!idna) return std::nullopt;
  err = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  // A first guess at the size; on overflow ICU reports the length it needs, and the call is
  // retried with n + 1.
  std::string out(domain.size() * 4 + 64, '\0');
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()), out.data(),
                                     int32_t(out.size()), &info, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(n + 1);
    err = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    n = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()), out.data(), int32_t(out.size()),
                               &info, &err);
  }
  if (U_FAILURE(err)) return std::nullopt;
  // Hyphen placement and DNS lengths are not checked by the URL rules.
  std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                          UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Any ICU error other than the ignored ones rejects the host.
  if (info.errors & ~ignored) return std::nullopt;
  out.resize(n);
  return out;
}

bool parse_host(std::string_view input, bool not_special, Url& url) {
  if (!input.empty() && input[0] == '[') {
    // A bracketed host needs its closing bracket, and it is stored as the compressed IPv6 text
    // with the brackets.
    if (input.back() != ']') return false;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return false;
    url.ipv6 = *v6;
    url.host_kind = HostKind::Ipv6;
    url.host = serialize_ipv6(*v6);
    return true;
  }
  // Non-special schemes keep the host bytes and only escape controls and non-ASCII bytes; a
  // forbidden character fails, and empty text gives an Empty host.
  if (not_special) {
    std::string out;
    for (unsigned char c : input) {
      if (forbidden_host_char(c)) return false;
      encode_byte(out, c, in_c0_control_set);
    }
    url.host_kind = out.empty() ? HostKind::Empty : HostKind::Opaque;
    url.host = out;
    return true;
  }
  // Special hosts are percent-decoded before ToASCII, so "%41" reaches ICU as "A".
  std::string domain = sanitize_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return false;
  for (unsigned char c : *ascii)
    if (forbidden_domain_char(c)) return false;
  // A numeric last label forces IPv4 parsing, and failure there rejects the URL.
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return false;
    url.ipv4 = {std::uint8_t(*v4 >> 24), std::uint8_t(*v4 >> 16), std::uint8_t(*v4 >> 8), std::uint8_t(*v4)};
    url.host_kind = HostKind::Ipv4;
    url.host = std::to_string(url.ipv4[0]) + "." + std::to_string(url.ipv4[1]) + "." +
               std::to_string(url.ipv4[2]) + "." + std::to_string(url.ipv4[3]);
    return true;
  }
  url.host_kind = HostKind::Domain;
  url.host = *ascii;
  return true;
}

void set_empty_host(Url& url) {
  url.host = "";
  url.host_kind = HostKind::Empty;
}

void copy_host(Url& url, const Url& base) {
  url.host = base.host;
  url.host_kind = base.host_kind;
  url.ipv4 = base.ipv4;
  url.ipv6 = base.ipv6;
}

void shorten_path(Url& url) {
  // A file path holding only a drive letter keeps it, so ".." cannot climb above "C:".
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// The parser state, which parse_url's loop switches on once per byte.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment
};

}  // namespace

bool Url::is_special() const { return special_scheme(scheme); }

// port holds only non-default values, so the scheme default is filled in here; non-special schemes
// without a port get none.
std::optional<std::uint16_t> Url::effective_port() const { return port ? port : default_port(scheme); }

// Each list segment gets a leading "/", so an empty list gives "" and [""] gives "/".
std::string Url::pathname() const {
  if (has_opaque_path) return opaque_path;
  std::string out;
  for (const auto& s : path) out += "/" + s;
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // Userinfo is written when either part is non-empty, and ':' only when the password is
    // non-empty.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  // A blob URL takes the origin of the http or https URL in its opaque path; anything else gives
  // "null".
  if (scheme == "blob" && has_opaque_path) {
    auto inner = parse_url(opaque_path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (!is_special() || scheme == "file" || !host) return "null";
  std::string out = scheme + "://" + *host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

bool same_origin(const Url& a, const Url& b) {
  // Returns false whenever a has no tuple origin, even if b is identical. Ports are compared after
  // default filling.
  if (!a.is_special() || a.scheme == "file" || !a.host) return false;
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Decodes "%" only when two hex digits follow, so "%41" becomes "A" and "%4g" stays as
    // written.
    if (s[i] == '%' && i + 2 < s.size() + 0 && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<Url> parse_url(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
  std::string cleaned;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  // After sanitising, the state machine works on bytes of valid UTF-8.
  const std::string input = sanitize_utf8(cleaned);

  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  // These flags persist across iterations for the Authority and Host states.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const long n = long(input.size());
  // The index is signed because rewinds can leave p at -1; out-of-range reads give kEof.
  auto at = [&](long i) -> int { return (i >= 0 && i < n) ? (unsigned char)input[i] : kEof; };
  auto remaining_starts = [&](long i, char c) { return at(i + 1) == c; };
  // "?" opens the query and "#" the fragment from several states.
  auto enter_query_or_fragment = [&](int c) {
    // Returns false for any other character, so callers can chain else branches. Setting ""
    // records that a query or fragment is present even when it is empty.
    if (c == '?') {
      url.query = "";
      state = State::Query;
    } else if (c == '#') {
      url.fragment = "";
      state = State::Fragment;
    } else {
      return false;
    }
    return true;
  };

  // Each pass reads one byte, or kEof at p == n. A state moves p back so that the next state sees
  // the same byte, which means several states can see kEof in turn before the loop stops.
  for (long p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer += lower(char(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          // From p = 0 this gives -1, and the loop's ++p returns to 0.
          --p;
        }
        break;
      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(char(c));
        } else if (c == ':') {
          url.scheme = buffer;
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.is_special() && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.is_special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts(p, '/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.has_opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // This is not a scheme, including text with no ':' before the end, so parsing restarts
          // from the first byte in NoScheme; -1 becomes 0 after ++p.
          p = -1;
        }
        break;
      case State::NoScheme:
        // A relative reference needs a base; against an opaque-path base only a fragment such as
        // "#y" is accepted.
        if (!base || (base->has_opaque_path && c != '#')) return std::nullopt;
        if (base->has_opaque_path && c == '#') {
          url.scheme = base->scheme;
          url.has_opaque_path = true;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment = "";
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts(p, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Relative:
        url.scheme = base->scheme;
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (url.is_special() && c == '\\') {
          state = State::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          copy_host(url, *base);
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (enter_query_or_fragment(c)) {
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::Path;
            --p;
          }
        }
        break;
      case State::RelativeSlash:
        if (url.is_special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          url.username = base->username;
          url.password = base->password;
          copy_host(url, *base);
          url.port = base->port;
          state = State::Path;
          --p;
        }
        break;
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts(p, '/'))
          ++p;
        else
          --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::Authority:
        if (c == '@') {
          // On a repeated '@' the earlier one joins the userinfo. "a:b@c:d@h" gives username "a"
          // and password "b%40c%3Ad", because bytes after the first ':' all go to the password.
          if (at_sign_seen) buffer = "%40" + buffer;
          at_sign_seen = true;
          for (unsigned char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_byte(password_token_seen ? url.password : url.username, b, in_userinfo_set);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          // An '@' with nothing after it fails.
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Rewinds to the first buffered byte so that Host re-reads it; the +1 offsets the loop's
          // ++p.
          p -= long(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += char(c);
        }
        break;
      case State::Host:
        // While inside brackets, the colons of an IPv6 literal stay part of the host.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          if (!parse_host(buffer, !url.is_special(), url)) return std::nullopt;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          --p;
          // Special schemes need a non-empty host; non-special ones may have an empty one.
          if (url.is_special() && buffer.empty()) return std::nullopt;
          if (!parse_host(buffer, !url.is_special(), url)) return std::nullopt;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += char(c);
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer += char(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t v = 0;
            for (char d : buffer) {
              v = v * 10 + (d - '0');
              // The check runs after each digit, so a long run of digits cannot overflow v.
              if (v > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == v)
              url.port.reset();
            else
              url.port = std::uint16_t(v);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::File:
        url.scheme = "file";
        set_empty_host(url);
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          copy_host(url, *base);
          url.path = base->path;
          url.query = base->query;
          if (enter_query_or_fragment(c)) {
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_drive_letter(std::string_view(input).substr(p)))
              shorten_path(url);
            else
              url.path.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme == "file") {
            copy_host(url, *base);
            if (!starts_with_drive_letter(std::string_view(input).substr(p)) && !base->path.empty() &&
                is_normalized_drive_letter(base->path[0]))
              url.path.push_back(base->path[0]);
          }
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_drive_letter(buffer)) {
            state = State::Path;
          } else if (buffer.empty()) {
            set_empty_host(url);
            state = State::PathStart;
          } else {
            if (!parse_host(buffer, !url.is_special(), url)) return std::nullopt;
            // "localhost" becomes an empty host.
            if (url.host == "localhost") set_empty_host(url);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += char(c);
        }
        break;
      case State::PathStart:
        if (url.is_special()) {
          state = State::Path;
          // Special schemes consume one leading '/' or '\'.
          if (c != '/' && c != '\\') --p;
        } else if (enter_query_or_fragment(c)) {
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path:
        if (c == kEof || c == '/' || (url.is_special() && c == '\\') || c == '?' || c == '#') {
          bool slash = c == '/' || (url.is_special() && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // If no slash follows, an empty segment is pushed, so "/a/.." ends as [""], which
            // gives "/".
            if (!slash) url.path.push_back("");
          } else if (is_single_dot(buffer) && !slash) {
            url.path.push_back("");
          } else if (!is_single_dot(buffer)) {
            // A first file segment "C|" is stored as "C:".
            if (url.scheme == "file" && url.path.empty() && is_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          // A '?' or '#' here opens the query or fragment; a slash keeps the state in Path for the
          // next segment.
          enter_query_or_fragment(c);
        } else {
          encode_byte(buffer, (unsigned char)c, in_path_set);
        }
        break;
      case State::OpaquePath:
        if (enter_query_or_fragment(c)) {
        } else if (c != kEof) {
          encode_byte(url.opaque_path, (unsigned char)c, in_c0_control_set);
        }
        break;
      case State::Query:
        if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          // Special schemes also escape the apostrophe in queries.
          encode_byte(*url.query, (unsigned char)c, url.is_special() ? in_special_query_set : in_query_set);
        }
        break;
      case State::Fragment:
        if (c != kEof) encode_byte(*url.fragment, (unsigned char)c, in_fragment_set);
        break;
    }
    // Stops after the pass in which p reaches or passes the end.
    if (p >= n) break;
  }
  return url;
}

std::optional<Url> join_url(const Url& base, std::string_view reference) {
  return parse_url(reference, &base);
}

FormPairs parse_form_urlencoded(std::string_view text) {
  FormPairs out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    if (amp == std::string_view::npos) amp = text.size();
    std::string_view seq = text.substr(start, amp - start);
    start = amp + 1;
    // Empty sequences are skipped: "a=1&&b" gives ("a","1") and ("b",""), and empty text gives no
    // pairs.
    if (seq.empty()) {
      if (amp >= text.size()) break;
      continue;
    }
    size_t eq = seq.find('=');
    std::string name(seq.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view() : seq.substr(eq + 1));
    // '+' becomes a space before decoding, so "%2B" still decodes to '+'.
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    out.emplace_back(sanitize_utf8(percent_decode(name)), sanitize_utf8(percent_decode(value)));
    if (amp >= text.size()) break;
  }
  return out;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
  auto encode = [](std::string& out, std::string_view s) {
    static const char* digits = "0123456789ABCDEF";
    for (unsigned char c : s) {
      // Keeps ASCII letters, digits and *-._; a space becomes '+', and every other byte becomes
      // uppercase %XX.
      if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
        out += char(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    encode(out, name);
    // '=' is always written, so ("a", "") gives "a=".
    out += '=';
    encode(out, value);
  }
  return out;
}

}  // namespace vusk
