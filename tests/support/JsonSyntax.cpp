/*
 * Checks a text against the JSON grammar by recursive descent and collects its decoded strings.
 * One index moves forward through the text; the first character of a value selects the rule, and
 * objects and arrays come back to the value rule for their contents. A rule that fails returns
 * false, which its callers pass straight up, so the check ends at the first error. The result is
 * filled through a reference while the reading goes on.
 */
#include "JsonSyntax.h"

#include <cstdint>

namespace trq::test {

namespace {

// Holds a view of the text and a reference to the result, so both must outlive it. The index never
// goes back, which makes a Reader good for one document.
class Reader {
 public:
  explicit Reader(std::string_view text, JsonCheck& out) : t_(text), out_(out) {}

  bool document() {
    space();
    if (!value()) return false;
    space();
    return i_ == t_.size() || fail("text after the value");
  }

 private:
  bool fail(const std::string& why) {
    // Only the first reason is kept. When a bad key makes string() fail, the "a key is missing"
    // that object() adds is dropped and the exact cause stays.
    if (out_.error.empty()) out_.error = "at " + std::to_string(i_) + ": " + why;
    return false;
  }
  void space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
      ++i_;
  }
  bool literal(std::string_view word) {
    // substr shortens itself at the end of the text, so a cut "tru" compares unequal without
    // reading beyond it.
    if (t_.substr(i_, word.size()) != word) return fail("not a value");
    i_ += word.size();
    return true;
  }
  bool value() {
    // Bounds the recursion: 200 levels pass and the next one fails. A plain value counts as a
    // level too. The early returns leave the count raised, which does no harm because a failure
    // ends the check.
    if (++depth_ > 200) return fail("nested too deep");
    bool ok = false;
    if (i_ >= t_.size()) return fail("a value is missing");
    switch (t_[i_]) {
      case '{':
        ok = object();
        break;
      case '[':
        ok = array();
        break;
      case '"': {
        std::string s;
        ok = string(s);
        // Values and keys share one list in the order of the text, so a key comes directly before
        // its string value.
        if (ok) out_.strings.push_back(s);
        break;
      }
      case 't':
        ok = literal("true");
        break;
      case 'f':
        ok = literal("false");
        break;
      case 'n':
        ok = literal("null");
        break;
      default:
        ok = number();
    }
    --depth_;
    return ok;
  }
  // The members of an object or the elements of an array, each read by
  // `one`, up to the closing character.
  template <typename One>
  bool sequence(char close, One one) {
    // Steps over the opening character, which value() has already seen.
    ++i_;
    space();
    // The closing character is accepted here only before the first element. After a comma the loop
    // demands another one, so "[1,]" fails at the bracket.
    if (i_ < t_.size() && t_[i_] == close) return ++i_, true;
    for (;;) {
      space();
      if (!one()) return false;
      space();
      if (i_ < t_.size() && t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < t_.size() && t_[i_] == close) return ++i_, true;
      return fail(std::string("',' or '") + close + "' is missing");
    }
  }
  bool object() {
    return sequence('}', [&] {
      std::string key;
      // string() skips its first character unchecked, so the quote has to be tested before the
      // call.
      if (i_ >= t_.size() || t_[i_] != '"' || !string(key)) return fail("a key is missing");
      out_.strings.push_back(key);
      space();
      if (i_ >= t_.size() || t_[i_] != ':') return fail("':' is missing");
      ++i_;
      space();
      return value();
    });
  }
  bool array() {
    return sequence(']', [&] { return value(); });
  }
  bool digits() {
    size_t start = i_;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool number() {
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    // A leading 0 stands alone: "01" ends after the 0, and the 1 is then refused by whoever called
    // value().
    if (i_ < t_.size() && t_[i_] == '0')
      ++i_;
    else if (!digits())
      return fail("not a value");
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      if (!digits()) return fail("digits after '.' are missing");
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (!digits()) return fail("digits of the exponent are missing");
    }
    return true;
  }
  // Writes a code point in one to four bytes: 0x20AC becomes E2 82 AC. The surrogates are sorted
  // out by the caller.
  static void appendUtf8(std::string& s, uint32_t c) {
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | (c >> 6));
      s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xF0 | (c >> 18));
      s += char(0x80 | ((c >> 12) & 0x3F));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  bool hex4(uint32_t& c) {
    // Tested once for all four digits, so the loop can read without a further check.
    if (i_ + 4 > t_.size()) return fail("\\u needs four digits");
    c = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = t_[i_++];
      c <<= 4;
      if (h >= '0' && h <= '9')
        c |= uint32_t(h - '0');
      else if (h >= 'a' && h <= 'f')
        c |= uint32_t(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        c |= uint32_t(h - 'A' + 10);
      else
        return fail("\\u needs four hexadecimal digits");
    }
    return true;
  }
  bool string(std::string& s) {
    ++i_;
    for (;;) {
      if (i_ >= t_.size()) return fail("a string is not closed");
      const unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') return ++i_, true;
      if (c < 0x20) return fail("a control character in a string");
      if (c == '\\') {
        ++i_;
        if (i_ >= t_.size()) return fail("an escape is cut");
        const char e = t_[i_++];
        switch (e) {
          case '"':
          case '\\':
          case '/':
            s += e;
            break;
          case 'b':
            s += '\b';
            break;
          case 'f':
            s += '\f';
            break;
          case 'n':
            s += '\n';
            break;
          case 'r':
            s += '\r';
            break;
          case 't':
            s += '\t';
            break;
          case 'u': {
            uint32_t code;
            if (!hex4(code)) return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
              uint32_t low;
              if (t_.substr(i_, 2) != "\\u") return fail("a lone high surrogate");
              i_ += 2;
              if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("a bad low surrogate");
              // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
              return fail("a lone low surrogate");
            }
            appendUtf8(s, code);
            break;
          }
          default:
            return fail("an unknown escape");
        }
        continue;
      }
      if (c < 0x80) {
        s += char(c);
        ++i_;
        continue;
      }
      // The length follows from the lead byte. Continuation bytes and C0 or C1 give 0; bytes above
      // F4 come out as 3 here, which is why the next line tests for them again.
      size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
      if (n == 0 || c > 0xF4 || i_ + n > t_.size()) return fail("not UTF-8");
      // Leaves the payload bits of the lead byte: the mask is 1F, 0F or 07 for two, three or four
      // bytes.
      uint32_t code = c & (0xFF >> (n + 1));
      for (size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(t_[i_ + k]);
        if ((d & 0xC0) != 0x80) return fail("not UTF-8");
        code = (code << 6) | (d & 0x3F);
      }
      // The smallest code that needs n bytes. E0 80 80 decodes to 0, below 0x800, and is refused
      // as an overlong form; ED A0 80 gives the surrogate D800 and fails as well.
      const uint32_t min = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
      if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return fail("not UTF-8");
      // The bytes have been checked and are copied as they stand, with no need to encode them
      // again.
      s.append(t_.substr(i_, n));
      i_ += n;
    }
  }

  std::string_view t_;
  JsonCheck& out_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

JsonCheck checkJson(std::string_view text) {
  JsonCheck out;
  Reader reader(text, out);
  // Strings read before an error stay in the result, even when it is not valid.
  out.valid = reader.document();
  return out;
}

}  // namespace trq::test
