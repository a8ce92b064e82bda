/*
 * Decodes text in any encoding a web page may name into UTF-8. A label is trimmed, lower-cased and
 * looked up in an index built once from encoding_table, which yields a canonical name. decode_text
 * and decode_text_strict look that name up in the same table and pass the entry to decode_with.
 * decode_with handles "replacement" and "x-user-defined" itself and sends every other encoding
 * through an ICU converter, whose error callback substitutes bad input and records that it did.
 * The lenient path always returns some text and flags substitution, while the strict path gives
 * nothing on any substitution.
 */
#include "vusk/text_encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "utf8_scan.hpp"

namespace vusk {
namespace {

// One encoding: its canonical name, the ICU converter to open (empty where decode_with handles the
// name itself) and the labels that select it.
struct EncodingEntry {
  const char* name;
  const char* icu;  // converter name
  std::vector<const char*> labels;
};

// The web's label table: every label a page may name and the encoding it means.
const std::vector<EncodingEntry>& encoding_table() {
  // Some names open another converter: "ISO-8859-8-I" opens "ISO-8859-8", and "EUC-KR" opens
  // "windows-949".
  static const std::vector<EncodingEntry> table = {
      {"UTF-8",
       "UTF-8",
       {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", "ibm-866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2",
       "ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987",
        "l2", "latin2"}},
      {"ISO-8859-3",
       "ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988",
        "l3", "latin3"}},
      {"ISO-8859-4",
       "ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988",
        "l4", "latin4"}},
      {"ISO-8859-5",
       "ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
        "iso_8859-5:1988"}},
      {"ISO-8859-6",
       "ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
        "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6",
        "iso_8859-6:1987"}},
      {"ISO-8859-7",
       "ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
        "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8",
       "ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
        "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10",
       "ISO-8859-10",
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15",
       "ISO-8859-15",
       {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
      {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", "macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874",
       "windows-874",
       {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", "windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", "windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252",
       "windows-1252",
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
        "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
        "x-cp1252"}},
      {"windows-1253", "windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254",
       "windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
        "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", "windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", "windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", "windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", "windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", "x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK",
       "GBK",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
        "x-gbk"}},
      {"gb18030", "gb18030", {"gb18030"}},
      {"Big5", "Big5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS",
       "windows-31j",
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
      {"EUC-KR",
       "windows-949",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
        "ksc5601", "ksc_5601", "windows-949"}},
      {"replacement",
       "",
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
      {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
      {"UTF-16LE",
       "UTF-16LE",
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", "", {"x-user-defined"}},
  };
  return table;
}

// An exact, case-sensitive match on the canonical name, not on labels, found by scanning the
// table.
const EncodingEntry* entry_for_name(std::string_view name) {
  for (const auto& e : encoding_table())
    if (name == e.name) return &e;
  return nullptr;
}

struct ReplaceState {
  // Set when any input was substituted; strict decoding fails on it.
  bool replaced = false;
  bool strict_failed = false;
  bool c1_passthrough = false;  // windows-1252 keeps its five unassigned bytes as C1 controls
};

void on_malformed(const void* context, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                  UConverterCallbackReason reason, UErrorCode* err) {
  // Reset, close and clone notices follow irregular in ICU's reason order and need no output.
  if (reason > UCNV_IRREGULAR) return;
  auto* state = static_cast<ReplaceState*>(const_cast<void*>(context));
  *err = U_ZERO_ERROR;
  UChar out = 0xFFFD;
  unsigned char b = length == 1 ? (unsigned char)units[0] : 0;
  // Example: in windows-1252, a lone byte 0x81 reported as bad becomes code point 0x81 and does
  // not count as replaced; anything else becomes 0xFFFD.
  if (state->c1_passthrough && length == 1 && b >= 0x80 && b <= 0x9F) {
    out = b;
  } else {
    state->replaced = true;
  }
  ucnv_cbToUWriteUChars(args, &out, 1, 0, err);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::optional<DecodedText> decode_with(std::string_view bytes, const EncodingEntry& e, bool strict) {
  DecodedText result;
  std::string_view name = e.name;
  if (name == "replacement") {
    // Empty input decodes to empty text with nothing replaced; any other input becomes a single
    // replacement mark.
    if (!bytes.empty()) {
      if (strict) return std::nullopt;
      result.text = "\xEF\xBF\xBD";
      result.replaced = true;
    }
    return result;
  }
  if (name == "x-user-defined") {
    // Example: byte 0x81 gives 0xF780 + 0x81 - 0x80 = 0xF781, which append_utf8 writes as EF 9E
    // 81.
    for (unsigned char c : bytes) append_utf8(result.text, c < 0x80 ? c : 0xF780 + c - 0x80);
    return result;
  }
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(e.icu, &err));
  // A converter that fails to open falls back to UTF-8; if UTF-8 fails as well there is no result,
  // which ends the recursion.
  if (U_FAILURE(err) || !conv) {
    if (name == "UTF-8") return std::nullopt;
    return decode_with(bytes, *entry_for_name("UTF-8"), strict);
  }
  ReplaceState state;
  state.c1_passthrough = name == "windows-1252";
  ucnv_setToUCallBack(conv.get(), on_malformed, &state, nullptr, nullptr, &err);
  // The buffer holds two UTF-16 units per input byte plus some slack, so one call can convert
  // everything.
  std::u16string wide(bytes.size() * 2 + 16, u'\0');
  const char* src = bytes.data();
  const char* src_end = bytes.data() + bytes.size();
  UChar* dst = reinterpret_cast<UChar*>(wide.data());
  UChar* dst_end = dst + wide.size();
  // flush set to true sends a sequence cut off at the end to the callback too.
  ucnv_toUnicode(conv.get(), &dst, dst_end, &src, src_end, nullptr, true, &err);
  if (U_FAILURE(err)) return std::nullopt;
  wide.resize(dst - reinterpret_cast<UChar*>(wide.data()));
  // Strictness is judged only after the whole input has converted, from what the callback
  // recorded.
  if (strict && state.replaced) return std::nullopt;
  result.replaced = state.replaced;
  int32_t need = 0;
  UErrorCode e2 = U_ZERO_ERROR;
  // This first call only measures: with no buffer it puts the UTF-8 length in need and reports an
  // overflow status, which is why e2 is reset.
  u_strToUTF8WithSub(nullptr, 0, &need, reinterpret_cast<const UChar*>(wide.data()), int32_t(wide.size()),
                     0xFFFD, nullptr, &e2);
  result.text.resize(need);
  e2 = U_ZERO_ERROR;
  // The second call fills the sized string; an unpaired surrogate would come out as 0xFFFD.
  u_strToUTF8WithSub(result.text.data(), need, &need, reinterpret_cast<const UChar*>(wide.data()),
                     int32_t(wide.size()), 0xFFFD, nullptr, &e2);
  return result;
}

}  // namespace

std::optional<std::string> encoding_for_label(std::string_view label) {
  // Leading and trailing space, tab, line feed, vertical tab, form feed and carriage return are
  // trimmed.
  while (!label.empty() && (label.front() == ' ' || (label.front() >= '\t' && label.front() <= '\r')))
    label.remove_prefix(1);
  while (!label.empty() && (label.back() == ' ' || (label.back() >= '\t' && label.back() <= '\r')))
    label.remove_suffix(1);
  // Built on first use; emplace keeps the first entry for any label listed twice.
  static const auto index = [] {
    std::unordered_map<std::string, std::string> m;
    for (const auto& e : encoding_table())
      for (const char* l : e.labels) m.emplace(l, e.name);
    return m;
  }();
  std::string key(label);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  auto it = index.find(key);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

// Gives the encoding and the number of bytes to skip; UTF-8 is tried first.
std::optional<std::pair<std::string, std::size_t>> sniff_byte_order_mark(std::string_view b) {
  if (b.starts_with("\xEF\xBB\xBF")) return std::pair<std::string, std::size_t>{"UTF-8", 3};
  if (b.starts_with("\xFF\xFE")) return std::pair<std::string, std::size_t>{"UTF-16LE", 2};
  if (b.starts_with("\xFE\xFF")) return std::pair<std::string, std::size_t>{"UTF-16BE", 2};
  return std::nullopt;
}

DecodedText decode_text(std::string_view bytes, std::string_view encoding) {
  const EncodingEntry* e = entry_for_name(encoding);
  // An unknown name decodes as UTF-8.
  if (!e) e = entry_for_name("UTF-8");
  auto r = decode_with(bytes, *e, false);
  // A failed decode yields empty text, flagged as replaced only when there were bytes.
  if (!r) return {"", !bytes.empty()};
  return std::move(*r);
}

std::optional<std::string> decode_text_strict(std::string_view bytes, std::string_view encoding) {
  const EncodingEntry* e = entry_for_name(encoding);
  // Unlike decode_text, an unknown name gives no result instead of falling back to UTF-8.
  if (!e) return std::nullopt;
  // Well-formed UTF-8 decodes to itself: checked in one pass instead of a round trip through UTF-16.
  if (std::string_view(e->name) == "UTF-8") {
    if (detail::find_utf8_fault(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  auto r = decode_with(bytes, *e, true);
  if (!r) return std::nullopt;
  return std::move(r->text);
}

void append_utf8(std::string& out, std::uint32_t cp) {
  // Encodes by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, and four
  // otherwise. Example: 0xE9 gives C3 A9.
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace vusk
