// Subject codes, runtime modes and room types: the fixed codes that free text typed by staff or
// read from an import becomes before it is stored or compared. Pure functions over constant
// tables; safe from any thread.
//
// Every operation trims surrounding Unicode white space and lower-cases (Unicode simple case
// mapping) before an exact lookup: no inner blanks are removed and nothing matches partially.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvella::subjects {

// The canonical subject code of an English code or a Chinese subject name ("数学" and " MATH "
// give "math"). A text the table lacks comes back trimmed and lower-cased; a blank one as "".
std::string NormalizeCode(std::string_view s);

// The subject codes a paper may carry for an exam of the given subject: none for a blank
// subject, "physics" and "chemistry" for the combined "physchem", else the one normalised code.
std::vector<std::string> AllowedPaperSubjects(std::string_view exam_subject);

// Whether a paper of `paper_subject` fits an exam of `exam_subject` (both normalised first).
bool PaperSubjectAllowed(std::string_view exam_subject, std::string_view paper_subject);

// The subject filter of the site content tools: "" (no filter) for a blank text, "all" and
// "全部"; "physics", "chemistry", "biology" and "science" for those codes and their Chinese names
// in any case; anything else trimmed, in its own case.
std::string NormalizeSubjectFilter(std::string_view s);

// "computer"; "practical" (also for "实操", "纯实操", "video_only", "practical_video"); anything
// else, blank included, "experimental".
std::string NormalizeRuntimeMode(std::string_view s);

// "computer_room" for "computer", "computer_room" and "机房"; anything else "lab".
std::string NormalizeRoomType(std::string_view s);

}  // namespace orvella::subjects
