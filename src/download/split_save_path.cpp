#include "download/split_save_path.h"

#include "platform/path.h"

SplitPath SplitSavePath(std::u16string_view path) {
  // JoinPath folds the relative part against the base, so the root goes into the base.
  std::u16string folded;
  if (!path.empty() && path.front() == platform::PATH_SEPARATOR) {
    folded = platform::JoinPath(std::u16string(1, platform::PATH_SEPARATOR), path.substr(1));
  } else {
    folded = platform::JoinPath(u"", path);
  }
  // JoinPath adds a separator for an empty relative part; a file path has none.
  if (folded.size() > 1 && folded.back() == platform::PATH_SEPARATOR &&
      (path.empty() || path.back() != platform::PATH_SEPARATOR)) {
    folded.pop_back();
  }
  SplitPath split;
  split.fileName = platform::FileNamePart(folded);
  split.folder = platform::ParentPath(folded);
  return split;
}
