// Merging debugging stabs and mergeable sections across the inputs of a
// link, for the linkers of the back ends: registering input sections,
// merging once all are read, translating input offsets to output offsets
// and writing the merged contents.  The state lives behind untyped pointers
// that the caller keeps: one for the whole link, one per section.
#pragma once

#include "jorb/jorb.h"

// ---------------------------------------------------------------------------
// Stabs: ".stab" entries of 12 bytes and their ".stabstr" strings.

inline constexpr unsigned int STABSIZE = 12;

// Registers one input's pair of sections; *PSINFO is the link's state
// (NULL at first), *PSECINFO the ".stab" section's.
jorb_boolean _jorb_link_section_stabs(jorb *ajorb, void **psinfo, asection *stabsec,
                                      asection *stabstrsec, void **psecinfo);
// Deletes the stabs of functions and variables whose code was discarded;
// REFLOC_DELETED says whether the relocation at an offset within the
// section refers to a discarded symbol.  True when entries were deleted.
jorb_boolean _jorb_discard_section_stabs(jorb *ajorb, asection *stabsec, void *psecinfo,
                                         jorb_boolean (*refloc_deleted)(jorb_vma, void *),
                                         void *cookie);
jorb_boolean _jorb_write_section_stabs(jorb *output_jorb, void **psinfo, asection *stabsec,
                                       void **psecinfo, jorb_byte *contents);
jorb_boolean _jorb_write_stab_strings(jorb *output_jorb, void **psinfo);
// The entry's offset in the output section, or all ones when it was deleted.
jorb_vma _jorb_stab_section_offset(jorb *output_jorb, void **psinfo, asection *stabsec,
                                   void **psecinfo, jorb_vma offset);

// ---------------------------------------------------------------------------
// Sections of SEC_MERGE constants or strings.

// Registers one input section; *PSINFO is the link's list of kinds (NULL at
// first), *PSECINFO is set to the section's record when it will be merged.
jorb_boolean _jorb_merge_section(jorb *ajorb, void **psinfo, asection *sec, void **psecinfo);
// Merges every kind once all sections are registered; REMOVE_HOOK is told
// of each registered section that was excluded meanwhile.
jorb_boolean _jorb_merge_sections(jorb *ajorb, void *xsinfo,
                                  void (*remove_hook)(jorb *, asection *));
jorb_boolean _jorb_write_merged_section(jorb *output_jorb, asection *sec, void *psecinfo);
// The output offset of OFFSET (plus ADDEND to find the entity) in *PSEC,
// which may change to the section that now holds the entity.
jorb_vma _jorb_merged_section_offset(jorb *output_jorb, asection **psec, void *psecinfo,
                                     jorb_vma offset, jorb_vma addend);
// Frees the merging tables of the link once the output is written; the
// section records stay with their handles.
void _jorb_merge_sections_free(void *xsinfo);
