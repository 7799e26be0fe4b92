#pragma once

namespace db {
class Database;
}

// Gives every user marked as administrator all rights on every table again, so that
// tables a patch has just created are theirs too. Errors are shown and end the loop.
void ResetAdminRights(db::Database& database);
