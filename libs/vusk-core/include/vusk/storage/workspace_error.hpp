#pragma once
// The storage core's error: every function that touches the workspace folder fails with one of these,
// and the command boundary turns it into the page's sentence with fmt_workspace_error.
#include <expected>
#include <string>

namespace vusk {

// The kind of an I/O failure, as far as callers tell kinds apart.
enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  InvalidData,
  InvalidInput,
  Other
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string description;  // "Arquivo ou pasta não encontrado (os error 2)", or a sentence of our own
  int os_code = 0;          // errno, 0 when the error is not the system's
};

// The message for errno + " (os error N)": Portuguese for the common ones (not found, permission, no space,
// not a folder, name too long, read-only), the system's own for the rest.
std::string system_error_text(int err);
// That text with the kind that errno means.
IoError io_error_from_errno(int err);
// An I/O error of the kind invalid data (text that is not UTF-8).
IoError invalid_data_error(std::string description);
IoError io_error(IoErrorKind kind, std::string description);

struct WorkspaceError {
  enum class Kind { Io, InvalidPath, NotFound, TooLarge, Base64, Image };
  Kind kind = Kind::Io;
  IoError io;        // Kind::Io
  std::string text;  // every other kind: the path as the caller gave it, or the description

  static WorkspaceError of_io(IoError e) { return {Kind::Io, std::move(e), {}}; }
  static WorkspaceError invalid_path(std::string path) { return {Kind::InvalidPath, {}, std::move(path)}; }
  static WorkspaceError not_found(std::string description) {
    return {Kind::NotFound, {}, std::move(description)};
  }
  static WorkspaceError too_large(std::string path) { return {Kind::TooLarge, {}, std::move(path)}; }
  static WorkspaceError base64(std::string description) { return {Kind::Base64, {}, std::move(description)}; }
  static WorkspaceError image(std::string description) { return {Kind::Image, {}, std::move(description)}; }
};

template <class T>
using WorkspaceResult = std::expected<T, WorkspaceError>;

// Not found becomes NotFound with the description alone; everything else is Io carrying the error.
WorkspaceError workspace_error_from_io(IoError e);
// workspace_error_from_io(io_error_from_errno(err)).
WorkspaceError workspace_error_from_errno(int err);

// The page's sentence: "erro de E/S: ...", "caminho inválido: ...", "não encontrado: ...",
// "arquivo grande demais: ...", "base64 inválido: ...", "imagem inválida ou não suportada: ...".
std::string fmt_workspace_error(const WorkspaceError& e);
inline std::string display_text(const WorkspaceError& e) { return fmt_workspace_error(e); }
// For logs and test failures only: the variant's name and its value, "NotFound(...)".
std::string debug_workspace_error(const WorkspaceError& e);

// True for an Io error of the kind would-block (the write lock's time-out), whose sentence some callers show
// alone.
bool is_workspace_busy(const WorkspaceError& e);

}  // namespace vusk
