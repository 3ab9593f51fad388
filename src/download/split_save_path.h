// A save path as the Thunder SDK takes it: folder and file name apart.
#pragma once

#include <string>
#include <string_view>

struct SplitPath {
  std::u16string folder;  // without trailing separator, except a lone root
  std::u16string fileName;
};

// Folds "." and ".." components first, never above the root, which keeps its separator ("/x.zip"
// gives "/", and on Windows "C:\x.zip" gives "C:\"). A ".."
// that follows a symbolic link is taken as the system takes it, from the link's target; when the
// link leads nowhere both parts are empty, which the SDK refuses.
SplitPath SplitSavePath(std::u16string_view path);
