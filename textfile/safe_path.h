// Opening a board file, or its folder, so that no link that someone else
// made can steer the run.
//
// A run often goes as root over a tree that uploaders may write to. A user
// who owns a folder on a file's path could put a link of their own in place
// of a folder or a file there and lead the run to any file of the system.
// safeOpen therefore walks the path from the run's folder ("/" for an
// absolute one) one step at a time through open folder descriptors, never
// letting the kernel follow a link, and follows a link itself only when
// root, the run's effective user, or the owner of what the link finally
// leads to owns it. A link of root or of the sysop (drive C to the tree, a
// shared folder) is followed as the kernel would follow it.
//
// ".." is the parent of the folder reached, not a step back in the text.
// At most kMaxLinksFollowed links are followed in one open; past that the
// open fails with ELOOP, so a loop of links ends.
//
// Where the host can open a path on condition that no link lies on it
// (hostOpenWithoutLinks), a stretch of the path without links costs one
// open; only a stretch that holds a link is walked a component at a time.
// Nothing is kept from one open to the next. Called by the record file
// service only.
#pragma once

#include <cstddef>

#include "textfile/status.h"

namespace textfile {

// As many as the kernel's own walk follows.
constexpr int kMaxLinksFollowed = 40;

// Opens path (relative to the run's folder, or absolute) with flags, which
// are those of an open for reading, of a folder, or O_PATH (the entry that
// the path leads to, a link followed as in any open); O_CLOEXEC is added.
// Answers no failure with fd set, the host's errno, or the service's own
// ServiceError::kUntrustedLink where a link on the path may not be followed
// (untrustedLinkReason says why).
StepError safeOpen(const char* path, int flags, int& fd);

// Why the last safeOpen answered kUntrustedLink: whose link led where. In
// a fixed buffer, good until the next safeOpen.
const char* untrustedLinkReason();

// The status of a failed safeOpen: a link on the way that may not be
// followed is refused, with whose link led where.
ServiceResult failFromOpen(StepError error);

}  // namespace textfile
