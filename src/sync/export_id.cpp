/*
 * Passes the directory to data_dir_identity, asking for the `name` use.
 */
#include "sync/export_id.h"

#include "store/dir_identity.h"

namespace tulvo {

std::string data_dir_export_id(const DataDir& dir) { return data_dir_identity(dir, IdentityUse::name); }

}  // namespace tulvo
