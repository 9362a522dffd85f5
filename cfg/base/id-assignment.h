// Automatic ID assignment: every named object of one kind gets the smallest
// free number in a chosen order, and the numbers of a kind must be 1 to n.
#pragma once

#include "cfg/base/option-parameter.h"

namespace cfg {

class Directory;

enum AssignOrder {
  ASSIGN_ALPHABETIC = 1,
  ASSIGN_FCFS = 2,
  ASSIGN_REVERSE = 0x80,
};

// The order words alphabetic, fcfs and reverse (each in lower or upper
// case) of the children's values; 2 (fcfs) when there are none.
int parseAssignOrder(Directory *node);
int getAssignOrder(const OptionParameter::OptionItem &item);

// The texts of the verbose report and of the discontinuity error.
struct AssignTexts {
  const char *sameEnglish;
  const char *sameJapanese;
  const char *listEnglish;
  const char *listJapanese;
  const char *gapEnglish;
  const char *gapJapanese;
};

// Numbers the children of ROOT/PARENT/KIND and records each name under
// /identifier.  Returns the number of objects (0 when the kind is absent).
int assignObjectIdentifiers(Directory &root, const char *kind, const char *parent, int order);
int assignObjectIdentifiers(Directory &root, const char *kind, const char *parent, int order,
                            const AssignTexts &texts);

}  // namespace cfg
