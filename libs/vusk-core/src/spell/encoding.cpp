/*
 * Maps encoding labels to canonical names with a fixed label table, and decodes bytes into UTF-8
 * in strict mode, so any malformed or unmappable input gives nullopt instead of replacement
 * characters. UTF-8, windows-1252 and x-user-defined are decoded by hand, "replacement" accepts
 * only empty input, and every other name goes to the ICU converter named in the table.
 * decode_strict expects a canonical name such as the ones encoding_for_label returns.
 */
#include "vusk/spell/encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vusk::spell {
namespace {

// `name` is the canonical name returned to callers, and `labels` lists every accepted spelling,
// all in lower case.
struct EncodingLabels {
  std::string_view name;
  const char* icu_name;  // ICU converter that decodes like the standard's decoder (null: decoded here)
  std::vector<std::string_view> labels;
};

// The standard's label table.
const std::vector<EncodingLabels>& label_table() {
  // Built once on first use. A label is matched against entries in table order, and some canonical
  // names share a converter: GBK uses gb18030's, and ISO-8859-8-I uses ISO-8859-8's.
  static const std::vector<EncodingLabels> table = {
      {"UTF-8", nullptr,
       {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", "ibm-866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2", "ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987",
        "l2", "latin2"}},
      {"ISO-8859-3", "ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988",
        "l3", "latin3"}},
      {"ISO-8859-4", "ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988",
        "l4", "latin4"}},
      {"ISO-8859-5", "ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
        "iso_8859-5:1988"}},
      {"ISO-8859-6", "ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
        "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6",
        "iso_8859-6:1987"}},
      {"ISO-8859-7", "ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
        "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8", "ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
        "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10", "ISO-8859-10",
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15", "ISO-8859-15",
       {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
      {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", "macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874", "windows-874",
       {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", "windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", "windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252", nullptr,
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
        "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
        "x-cp1252"}},
      {"windows-1253", "windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254", "windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
        "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", "windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", "windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", "windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", "windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", "x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK", "gb18030",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
        "x-gbk"}},
      {"gb18030", "gb18030", {"gb18030"}},
      {"Big5", "Big5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS", "windows-31j",
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
      {"EUC-KR", "windows-949",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
        "ksc5601", "ksc_5601", "windows-949"}},
      {"replacement", nullptr,
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
      {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
      {"UTF-16LE", "UTF-16LE",
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", nullptr, {"x-user-defined"}},
  };
  return table;
}

// Matches canonical names exactly and case-sensitively. Labels are not accepted here.
const EncodingLabels* find_encoding(std::string_view name) {
  for (const auto& e : label_table())
    if (e.name == name) return &e;
  return nullptr;
}

bool is_label_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Writes the code point as one to four UTF-8 bytes according to its range. No range check is made,
// and the callers here pass values below 0x10000.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // E.g. U+00E9 gives 0xC0|3 = 0xC3 and then 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Well-formed UTF-8 as the standard's decoder accepts it: no overlong forms, no surrogates, nothing past
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view s) {
  // Each lead byte fixes how many continuation bytes follow. Only the first continuation byte has
  // a range narrower than 0x80..0xBF, which is what shuts out overlong forms, surrogates and
  // values past U+10FFFF.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 would start only overlong two-byte forms, so two-byte leads begin at 0xC2.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      // E0 80 80 fails because the second byte is below 0xA0, and ED A0 80 fails because it is
      // above 0x9F.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // Needs n+1 bytes from the lead byte: a lone C3 leaves end - p = 1 <= 1, so it fails as
    // truncated.
    if (end - p <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += n + 1;
  }
  return true;
}

// windows-1252 maps every byte; its 0x80..0x9F row is the only one that differs from Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes through ICU in one pass to UTF-16, then converts that to UTF-8. Any failed step gives
// nullopt.
std::optional<std::string> decode_with_icu(const char* icu_name, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(icu_name, &status), &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  // The STOP callback turns any illegal or unmappable sequence into an error, where ICU would
  // otherwise substitute a character.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // If the output outgrows this buffer, ICU reports U_BUFFER_OVERFLOW_ERROR and the result is
  // nullopt, never a cut-short text.
  std::u16string wide(bytes.size() * 2 + 16, u'\0');
  UChar* target = wide.data();
  const char* source = bytes.data();
  // flush=true makes an incomplete sequence at the end of the input an error.
  ucnv_toUnicode(conv.get(), &target, wide.data() + wide.size(), &source, bytes.data() + bytes.size(),
                 nullptr, /*flush=*/true, &status);
  if (U_FAILURE(status)) return std::nullopt;
  wide.resize(static_cast<size_t>(target - wide.data()));
  std::string out;
  int32_t needed = 0;
  status = U_ZERO_ERROR;
  // A first pass with no buffer only measures. Its overflow status is the expected result whenever
  // `needed` is greater than zero.
  u_strToUTF8(nullptr, 0, &needed, wide.data(), static_cast<int32_t>(wide.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(needed));
  status = U_ZERO_ERROR;
  // There is no room for a terminator here, and ICU answers that with a warning, which U_FAILURE
  // does not count.
  u_strToUTF8(out.data(), needed, nullptr, wide.data(), static_cast<int32_t>(wide.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;  // an unpaired surrogate from UTF-16 input
  return out;
}

}  // namespace

// Trims ASCII whitespace and lowers ASCII letters before a linear search, so "  Latin1 " and
// "ISO-8859-1" both give "windows-1252". Unknown labels give nullopt.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_label_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_label_space(label.back())) label.remove_suffix(1);
  std::string lower(label);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The first table entry whose list holds the label wins.
  for (const auto& e : label_table())
    for (auto l : e.labels)
      if (l == lower) return e.name;
  return std::nullopt;
}

// Bytes that do not fit `encoding` give nullopt instead of a partly decoded text, as does a name
// with no decoder.
std::optional<std::string> decode_strict(std::string_view encoding, std::string_view bytes) {
  if (encoding == "UTF-8") {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  if (encoding == "windows-1252" || encoding == "x-user-defined") {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char c : bytes) {
      // Bytes below 0x80 are copied as they are. In windows-1252, 0x80..0x9F go through the table,
      // and 0xA0..0xFF keep their own value as a code point, e.g. 0xE9 becomes U+00E9. In
      // x-user-defined, each high byte maps to 0xF780 plus its offset from 0x80, e.g. 0xFF becomes
      // U+F7FF.
      if (c < 0x80)
        out += static_cast<char>(c);
      else if (encoding == "x-user-defined")
        append_utf8(out, 0xF780 + c - 0x80);
      else if (c < 0xA0)
        append_utf8(out, kWindows1252High[c - 0x80]);
      else
        append_utf8(out, c);
    }
    return out;
  }
  if (encoding == "replacement") {
    if (!bytes.empty()) return std::nullopt;  // its decoder reports one error for any input
    return std::string();
  }
  const EncodingLabels* e = find_encoding(encoding);
  // Nullopt covers names outside the table and table names with no converter.
  if (e == nullptr || e->icu_name == nullptr) return std::nullopt;
  return decode_with_icu(e->icu_name, bytes);
}

}  // namespace vusk::spell
