// The licence and warranty texts, and the commands that show them.
#include "brix/licence.h"

#include "brix/catchers.h"
#include "brix/cli/command-table.h"
#include "brix/pager.h"

namespace {

// Each of these arrays ends with a null pointer, which is where print_lines stops. A blank line is
// written as an empty string, and no entry carries a newline because print_lines adds it. An entry
// added after the null pointer would not be printed.
const char *const title_lines[] = {
    "                       TESK TOOLS LICENCE",
    "                           Version 1",
    "",
    " Copyright (C) the tesk developers.",
    " Everyone may copy and distribute verbatim copies of this licence",
    " document, but changing it is not allowed.",
    nullptr,
};

// No empty string stands at either end: show_licence_text prints the blank lines around this part
// itself.
const char *const preamble_lines[] = {
    "                            Preamble",
    "",
    "  This licence covers the tesk cross-development tools, of which this",
    "debugger is one.  It is meant to let everyone use, study, share and",
    "improve the tools, and to make sure that whoever passes them on passes",
    "on the same freedoms together with them.",
    "",
    "  The tools come without any warranty.  Whoever receives a copy should",
    "know that what they have is not necessarily what the authors wrote, so",
    "that problems brought in by others do not reflect on the authors.",
    nullptr,
};

// The empty string before the null pointer is the blank line between section 5 and the warranty
// heading, since show_licence_text prints nothing between the two arrays. The section numbers run
// on into warranty_lines, and sections 2 and 3 refer to others by number, so a section added or
// moved here means renumbering in both arrays.
const char *const terms_lines[] = {
    "                    TERMS AND CONDITIONS",
    "",
    "  0. This licence applies to every program or other work that carries a",
    "notice from its copyright holders saying that it may be distributed under",
    "the terms of this licence.  The \"Program\" below means any such program or",
    "work, and a \"work based on the Program\" means the Program or any work",
    "that contains it or a part of it, changed or not.",
    "",
    "  1. You may copy and distribute verbatim copies of the Program's source",
    "code as you receive it, in any medium, provided that you keep intact every",
    "copyright notice, every notice that refers to this licence and to the",
    "absence of any warranty, and give every other recipient a copy of this",
    "licence along with the Program.",
    "",
    "  2. You may change your copy of the Program, and copy and distribute the",
    "changed work under the terms of section 1, provided that the changed files",
    "carry prominent notices stating that you changed them and when, and that",
    "the whole work is licensed to all third parties under this licence.",
    "",
    "  3. You may distribute the Program, or a work based on it, in object code",
    "or executable form under the terms of sections 1 and 2, provided that you",
    "also make its complete corresponding source code available under the same",
    "terms, for as long as you distribute the object code.",
    "",
    "  4. You may not copy, change, sublicense or distribute the Program except",
    "as this licence allows.  Any other attempt to do so is void and ends your",
    "rights under this licence; parties who received copies from you under",
    "this licence keep their rights as long as they comply.",
    "",
    "  5. Each time you redistribute the Program, the recipient automatically",
    "receives a licence from the original licensors under these terms.  You",
    "may not impose any further restrictions on the recipient's exercise of",
    "the rights granted here.",
    "",
    nullptr,
};

// Kept apart from the other terms because both commands print it: within the full licence and by
// itself. A change here shows in both. It has no blank line at either end, so each command
// supplies the spacing around it.
const char *const warranty_lines[] = {
    "                          NO WARRANTY",
    "",
    "  6. BECAUSE THE PROGRAM IS LICENSED FREE OF CHARGE, THERE IS NO WARRANTY",
    "FOR THE PROGRAM, TO THE EXTENT PERMITTED BY APPLICABLE LAW.  EXCEPT WHEN",
    "OTHERWISE STATED IN WRITING THE COPYRIGHT HOLDERS AND OTHER PARTIES PROVIDE",
    "THE PROGRAM \"AS IS\" WITHOUT WARRANTY OF ANY KIND, EXPRESSED OR IMPLIED,",
    "INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY",
    "AND FITNESS FOR A PARTICULAR PURPOSE.  THE ENTIRE RISK AS TO THE QUALITY",
    "AND PERFORMANCE OF THE PROGRAM IS WITH YOU.  SHOULD THE PROGRAM PROVE",
    "DEFECTIVE, YOU ASSUME THE COST OF ALL NECESSARY SERVICING, REPAIR OR",
    "CORRECTION.",
    "",
    "  7. IN NO EVENT UNLESS REQUIRED BY APPLICABLE LAW OR AGREED TO IN WRITING",
    "WILL ANY COPYRIGHT HOLDER, OR ANY OTHER PARTY WHO MAY CHANGE AND/OR",
    "REDISTRIBUTE THE PROGRAM AS PERMITTED ABOVE, BE LIABLE TO YOU FOR DAMAGES,",
    "INCLUDING ANY GENERAL, SPECIAL, INCIDENTAL OR CONSEQUENTIAL DAMAGES ARISING",
    "OUT OF THE USE OR INABILITY TO USE THE PROGRAM (INCLUDING BUT NOT LIMITED",
    "TO LOSS OF DATA OR DATA BEING RENDERED INACCURATE OR LOSSES SUSTAINED BY",
    "YOU OR THIRD PARTIES OR A FAILURE OF THE PROGRAM TO OPERATE WITH ANY OTHER",
    "PROGRAMS), EVEN IF SUCH HOLDER OR OTHER PARTY HAS BEEN ADVISED OF THE",
    "POSSIBILITY OF SUCH DAMAGES.",
    nullptr,
};

// Starts with an empty string to set it off from the warranty text, which ends without one. The
// commands quoted in the sample notice are those registered by init_copying_module, so renaming
// them there would leave this text out of date. The words in angle brackets are for the reader to
// fill in and are printed as they stand.
const char *const end_lines[] = {
    "",
    "                     END OF TERMS AND CONDITIONS",
    "",
    "            How to Apply These Terms to Your New Programs",
    "",
    "  To license a new program of your own under these terms, attach the",
    "following notice to the start of each source file, together with the",
    "\"copyright\" line and a pointer to where the full licence is found:",
    "",
    "    <one line to give the program's name and a brief idea of what it does.>",
    "    Copyright (C) <year>  <name of author>",
    "",
    "    This program may be distributed under the terms of the tesk tools",
    "    licence, version 1.  It is distributed WITHOUT ANY WARRANTY; see the",
    "    licence for details.",
    "",
    "  If the program is interactive, make it print a short notice like the",
    "following when it starts, with commands that show the licence and the",
    "absence of warranty:",
    "",
    "    <program> Copyright (C) <year>  <name of author>",
    "    This program comes with ABSOLUTELY NO WARRANTY; type `show warranty'.",
    "    It may be redistributed under certain conditions; type `show copying'.",
    nullptr,
};

// LINES must end with a null pointer, as there is no count to stop at. An empty string still gives
// a newline, while an array holding just the null pointer prints nothing.
void print_lines(const char *const *lines) {
  for (const char *const *line = lines; *line != nullptr; line++) {
    puts_paged(*line);
    puts_paged("\n");
  }
}

// A count of zero or less prints nothing.
void print_blank_lines(int count) {
  for (int i = 0; i < count; i++)
    puts_paged("\n");
}

}  // namespace

// Prints the arrays in reading order, from title to closing advice. The blank lines come partly
// from print_blank_lines and partly from empty strings at the ends of the arrays, so reordering
// the calls also changes the spacing.
void show_licence_text(char *, int) {
  // This is a count and not a flag, so lowering it at the end restores whatever level the caller
  // had set. A return added in between would have to lower it as well.
  immediate_quit_count++;
  print_lines(title_lines);
  print_blank_lines(1);
  print_lines(preamble_lines);
  print_blank_lines(1);
  // No blank line is asked for after this one, because terms_lines ends with its own.
  print_lines(terms_lines);
  print_lines(warranty_lines);
  print_lines(end_lines);
  immediate_quit_count--;
}

void show_warranty_text(char *, int) {
  immediate_quit_count++;
  print_lines(warranty_lines);
  // The warranty text ends without a blank line, so when shown alone it gets one here.
  print_blank_lines(1);
  immediate_quit_count--;
}

// Each handler is registered twice, once in the "show" list and once in the "info" list, so that
// either prefix reaches the same text. The help strings are repeated, so a new wording has to go
// into both entries of a pair.
void init_copying_module() {
  register_command("copying", no_class, show_licence_text,
                   "Conditions for redistributing copies of BRIX.", &show_list);
  register_command("copying", no_class, show_licence_text,
                   "Conditions for redistributing copies of BRIX.", &info_list);
  register_command("warranty", no_class, show_warranty_text,
                   "Various kinds of warranty you do not have.", &show_list);
  register_command("warranty", no_class, show_warranty_text,
                   "Various kinds of warranty you do not have.", &info_list);
}
