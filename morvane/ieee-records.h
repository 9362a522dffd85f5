// Codes of the IEEE-695 debugging records the reader and the writer share.
#pragma once

#include "jorb/jorb.h"

namespace ieee {

inline constexpr unsigned char nn_record = 0xf0;      // name
inline constexpr unsigned char atn_record = 0xf1;     // attribute (then 0xce)
inline constexpr unsigned char ty_record = 0xf2;      // type
inline constexpr unsigned char bb_record = 0xf8;      // block begin
inline constexpr unsigned char be_record = 0xf9;      // block end
inline constexpr unsigned char asn_record = 0xe2;     // attribute value (then 0xce)
inline constexpr unsigned char record_marker = 0xce;  // second byte of ATN, ASN and TY
inline constexpr unsigned char section_address = 0xd2;
inline constexpr unsigned char op_plus = 0xa5;
inline constexpr unsigned char op_minus = 0xa6;
inline constexpr unsigned char expression_end = 0x90;
inline constexpr unsigned char short_name = 0xde;  // name with a one-byte length
inline constexpr unsigned char long_name = 0xdf;   // name with a two-byte length

inline constexpr int first_name_index = 32;
inline constexpr int first_type_index = 256;
inline constexpr int builtin_count = 60;
inline constexpr int block_stack_size = 16;
inline constexpr int expression_stack_size = 10;

// The register numbering of the records differs from the library's on two
// architectures.
inline jorb_vma register_from_ieee(jorb *handle, jorb_vma r) {
  if (handle == nullptr) return r;
  switch (jorb_get_arch(handle)) {
    case jorb_arch_m68k: return r >= 16 ? r + 2 : r;
    case jorb_arch_i960: return r - 1;
    default: return r;
  }
}

inline jorb_vma register_to_ieee(jorb *handle, jorb_vma r) {
  if (handle == nullptr) return r;
  switch (jorb_get_arch(handle)) {
    case jorb_arch_m68k: return r >= 18 ? r - 2 : r;
    case jorb_arch_i960: return r + 1;
    default: return r;
  }
}

}  // namespace ieee
