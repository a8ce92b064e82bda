/*
 * Turns errno values and I/O errors into workspace errors and renders those errors as text for
 * users and for debugging. An errno becomes an IoErrorKind plus a message that prefers a fixed
 * Portuguese text, falls back to the system's, and always ends with the number.
 * workspace_error_from_io lifts NotFound I/O errors into the NotFound workspace kind and wraps
 * everything else as Io. is_workspace_busy picks out the WouldBlock case.
 */
#include "vusk/storage/workspace_error.hpp"

#include <cerrno>
#include <cstring>

namespace vusk {

namespace {

// ENOSPC, ENOTDIR and every other errno not listed become Other.
IoErrorKind kind_of_errno(int err) {
  switch (err) {
    case ENOENT:
      return IoErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return IoErrorKind::PermissionDenied;
    case EEXIST:
      return IoErrorKind::AlreadyExists;
    // On Linux EWOULDBLOCK is EAGAIN, so both map here, which is the case is_workspace_busy looks
    // for.
    case EWOULDBLOCK:
      return IoErrorKind::WouldBlock;
    case EINVAL:
      return IoErrorKind::InvalidInput;
    default:
      return IoErrorKind::Other;
  }
}

// These names match the Kind enumerators for debug text. The return after the switch covers values
// outside them.
const char* variant_name(WorkspaceError::Kind kind) {
  switch (kind) {
    case WorkspaceError::Kind::Io:
      return "Io";
    case WorkspaceError::Kind::InvalidPath:
      return "InvalidPath";
    case WorkspaceError::Kind::NotFound:
      return "NotFound";
    case WorkspaceError::Kind::TooLarge:
      return "TooLarge";
    case WorkspaceError::Kind::Base64:
      return "Base64";
    case WorkspaceError::Kind::Image:
      return "Image";
  }
  return "Io";
}

}  // namespace

namespace {

// The interface is Portuguese: the errors a user meets most often read in it; the rest keep the system's
// text.
const char* portuguese_message(int err) {
  switch (err) {
    case ENOENT:
      return "Arquivo ou pasta não encontrado";
    case EACCES:
      return "Permissão negada";
    case EPERM:
      return "Operação não permitida";
    case ENOSPC:
      return "Não há espaço livre no dispositivo";
    case ENOTDIR:
      return "Não é uma pasta";
    case ENAMETOOLONG:
      return "Nome de arquivo longo demais";
    case EROFS:
      return "Sistema de arquivos somente para leitura";
    default:
      return nullptr;
  }
}

}  // namespace

std::string system_error_text(int err) {
  const char* message = portuguese_message(err);
  // Only used when the errno has no Portuguese text.
  char buffer[256];
  // GNU strerror_r answers a pointer that may or may not be the buffer.
  if (!message) message = strerror_r(err, buffer, sizeof buffer);
  // For ENOENT (2) this yields "Arquivo ou pasta não encontrado (os error 2)".
  return std::string(message) + " (os error " + std::to_string(err) + ")";
}

// The errno is kept as the third field. The builders below set it to 0, since no system call
// failed.
IoError io_error_from_errno(int err) { return {kind_of_errno(err), system_error_text(err), err}; }

IoError invalid_data_error(std::string description) {
  return {IoErrorKind::InvalidData, std::move(description), 0};
}

IoError io_error(IoErrorKind kind, std::string description) { return {kind, std::move(description), 0}; }

// A NotFound I/O error keeps only its description, dropping its kind and errno.
WorkspaceError workspace_error_from_io(IoError e) {
  if (e.kind == IoErrorKind::NotFound) return WorkspaceError::not_found(std::move(e.description));
  return WorkspaceError::of_io(std::move(e));
}

WorkspaceError workspace_error_from_errno(int err) {
  return workspace_error_from_io(io_error_from_errno(err));
}

// Io errors print the IoError's description, while every other kind prints the `text` field.
std::string fmt_workspace_error(const WorkspaceError& e) {
  switch (e.kind) {
    case WorkspaceError::Kind::Io:
      return "erro de E/S: " + e.io.description;
    case WorkspaceError::Kind::InvalidPath:
      return "caminho inválido: " + e.text;
    case WorkspaceError::Kind::NotFound:
      return "não encontrado: " + e.text;
    case WorkspaceError::Kind::TooLarge:
      return "arquivo grande demais: " + e.text;
    case WorkspaceError::Kind::Base64:
      return "base64 inválido: " + e.text;
    case WorkspaceError::Kind::Image:
      return "imagem inválida ou não suportada: " + e.text;
  }
  return "erro de E/S: " + e.io.description;
}

// A NotFound error with text "a.txt" renders as "NotFound(a.txt)".
std::string debug_workspace_error(const WorkspaceError& e) {
  const std::string& value = e.kind == WorkspaceError::Kind::Io ? e.io.description : e.text;
  return std::string(variant_name(e.kind)) + "(" + value + ")";
}

// True only for the Io kind carrying WouldBlock.
bool is_workspace_busy(const WorkspaceError& e) {
  return e.kind == WorkspaceError::Kind::Io && e.io.kind == IoErrorKind::WouldBlock;
}

}  // namespace vusk
