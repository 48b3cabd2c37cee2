/*
 * Turns a system error code into the text that a failed call reports. A fixed switch over errno
 * values gives a kind name, and any unlisted code falls to Uncategorized. The system's message
 * then gets the number appended. os_error_text joins the caller's origin, the kind and the message
 * with '|' separators. Nothing here keeps state, so any thread may call it.
 */
#include "base/error_kind.hpp"

#include <cerrno>
#include <cstring>

namespace tavuro {

std::string_view error_kind_name(int errnum) {
    switch (errnum) {
        case E2BIG:
            return "ArgumentListTooLong";
        case EADDRINUSE:
            return "AddrInUse";
        case EADDRNOTAVAIL:
            return "AddrNotAvailable";
        case EBUSY:
            return "ResourceBusy";
        case ECONNABORTED:
            return "ConnectionAborted";
        case ECONNREFUSED:
            return "ConnectionRefused";
        case ECONNRESET:
            return "ConnectionReset";
        case EDEADLK:
            return "Deadlock";
        case EDQUOT:
            return "FilesystemQuotaExceeded";
        case EEXIST:
            return "AlreadyExists";
        case EFBIG:
            return "FileTooLarge";
        case EHOSTUNREACH:
            return "HostUnreachable";
        case EINTR:
            return "Interrupted";
        case EINVAL:
            return "InvalidInput";
        case EISDIR:
            return "IsADirectory";
        case ELOOP:
            return "FilesystemLoop";
        case ENOENT:
            return "NotFound";
        case ENOMEM:
            return "OutOfMemory";
        case ENOSPC:
            return "StorageFull";
        case ENOSYS:
            return "Unsupported";
        case EMLINK:
            return "TooManyLinks";
        case ENAMETOOLONG:
            return "InvalidFilename";
        case ENETDOWN:
            return "NetworkDown";
        case ENETUNREACH:
            return "NetworkUnreachable";
        case ENOTCONN:
            return "NotConnected";
        case ENOTDIR:
            return "NotADirectory";
        case ENOTEMPTY:
            return "DirectoryNotEmpty";
        case EPIPE:
            return "BrokenPipe";
        case EROFS:
            return "ReadOnlyFilesystem";
        case ESPIPE:
            return "NotSeekable";
        case ESTALE:
            return "StaleNetworkFileHandle";
        case ETIMEDOUT:
            return "TimedOut";
        case ETXTBSY:
            return "ExecutableFileBusy";
        case EXDEV:
            return "CrossesDevices";
        // EACCES and EPERM share one kind, so the kind alone cannot tell them apart; the appended
        // os error number still does.
        case EACCES:
        case EPERM:
            return "PermissionDenied";
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so it lands here too.
        case EAGAIN:
            return "WouldBlock";
        default:
            return "Uncategorized";
    }
}

std::string os_error_message(int errnum) {
    char buf[256];
    // The GNU strerror_r may return a static string instead of filling buf, so msg and not buf is
    // what gets copied.
    const char* msg = strerror_r(errnum, buf, sizeof buf);  // GNU variant
    return std::string(msg) + " (os error " + std::to_string(errnum) + ")";
}

// For origin "bind" and EADDRINUSE on Linux this gives "bind|AddrInUse|Address already in use (os
// error 98)".
std::string os_error_text(std::string_view origin, int errnum) {
    std::string text(origin);
    text += '|';
    text += error_kind_name(errnum);
    text += '|';
    text += os_error_message(errnum);
    return text;
}

}  // namespace tavuro
