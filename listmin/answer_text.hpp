// How a vector report lays an answer: its text's bytes in a 16-byte lane,
// and the shuffle rows that lay it from there, one for each count of digits
// and sign. Every kernel that lays answers a lane each shares them.
#pragma once

namespace listmin::detail {

// Where a lane holds an answer's text: its ten digits are the last eight
// (bytes 0 to 7, first digit first) after the head's two (bytes 8 and 9),
// then the answer's end and the sign.
constexpr int end_byte = 10;
constexpr int sign_byte = 11;
constexpr int digit_byte(int i) { return i < 2 ? 8 + i : i - 2; }

// The shuffle for an answer of `digits` digits, negative or not: rows[16 *
// negative + digits].
struct TextRows {
  alignas(16) unsigned char rows[32][16];
  constexpr TextRows() : rows() {
    for (int negative = 0; negative < 2; ++negative) {
      for (int digits = 1; digits <= 10; ++digits) {
        unsigned char* const row = rows[16 * negative + digits];
        for (int j = 0; j < 16; ++j) row[j] = 0x80;
        int j = 0;
        if (negative != 0) row[j++] = sign_byte;
        for (int i = 10 - digits; i < 10; ++i) row[j++] = static_cast<unsigned char>(digit_byte(i));
        row[j] = end_byte;
      }
    }
  }
};
constexpr TextRows text_rows{};

}  // namespace listmin::detail
