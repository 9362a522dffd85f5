// Call-frame advances.  The rewriting of DW_CFA_advance_loc4 steps into
// their short forms is not done yet: every value is emitted as written,
// which is always correct, only larger.
#include "zask/as.h"

namespace zask {

int check_frame_value(asm_expression *, int *) { return 0; }
int frame_advance_estimate(frag_record *) { return 0; }
int frame_advance_relax(frag_record *) { return 0; }
void eh_frame_convert_frag(frag_record *f) { frag_close_as_fill(f); }

}  // namespace zask
