#pragma once
// Outlook's "no date" (1 January 4501), which unset date properties read as: an
// outlook::DateTime whose days are at least this is no date.

namespace outlook {

inline constexpr double kNoDate = 949998.0;

} // namespace outlook
