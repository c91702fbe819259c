#include "session/LineReader.h"

namespace trq {

bool TextReader::fill() {
  if (ended_) return false;
  long n = file_.read(buffer_.data(), buffer_.size());
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  position_ = 0;
  length_ = size_t(n);
  return true;
}

int TextReader::get() {
  if (position_ >= length_ && !fill()) return -1;
  return static_cast<unsigned char>(buffer_[position_++]);
}

int TextReader::peek() {
  if (position_ >= length_ && !fill()) return -1;
  return static_cast<unsigned char>(buffer_[position_]);
}

bool readLine(TextReader& in, std::string& line) {
  line.clear();
  in.continued_ = in.pieceOpen_;
  in.pieceOpen_ = false;
  bool textEnded = false;  // a NUL was met: the rest of the line is not text
  size_t taken = 0;
  for (;;) {
    int c = in.get();
    if (c < 0) return false;  // a last line without its line feed is not delivered
    if (c == '\n') return true;
    if (c == '\0') textEnded = true;
    if (!textEnded) line += static_cast<char>(c);
    if (++taken == kLineCapacity) {
      // The buffer is full: a line feed right behind belongs to this line;
      // otherwise the rest of the physical line comes as the next line. A
      // file that ends right here ends in a line without its line feed.
      int next = in.peek();
      if (next < 0) return false;
      if (next == '\n')
        in.get();
      else
        in.pieceOpen_ = true;
      return true;
    }
  }
}

}  // namespace trq
