#pragma once
// Reading below a folder that is already open inside the workspace: the caller vouches for the folder, so no
// path is resolved again. Answers and errors are those of the path-taking readers.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk {

// The folder's children as `list_workspace_dir` gives them; takes the descriptor over.
WorkspaceResult<std::vector<ListEntry>> list_dir_fd(unique_fd dir_fd);
// The regular file `name` of the folder as UTF-8 text, capped as `read_workspace_text`; a link is refused.
// `path` is the workspace path named in errors.
WorkspaceResult<std::string> read_text_at(int dir_fd, const char* name, std::string_view path);
// The same for a file already opened as `fd`, whose metadata `st` was taken on the descriptor.
WorkspaceResult<std::string> read_text_opened(const unique_fd& fd, const struct stat& st,
                                              std::string_view path);

}  // namespace vusk
