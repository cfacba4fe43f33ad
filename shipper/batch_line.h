// One line of a batch: where it is (the file and its offset, as the
// journal names it) and its text. Copies group such lines by the path of
// the file they are copied to (held/ or rejected/).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "journal.h"

namespace shipper {

struct BatchLine {
  LineRef ref;
  std::string text;
};

using Copies = std::map<std::string, std::vector<const BatchLine*>>;  // copy path -> its lines

}  // namespace shipper
