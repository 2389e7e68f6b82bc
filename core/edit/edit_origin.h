// Where an edit came from: the transcript, the timeline or the scripting
// interface. Its own header, so that JSON forms and logs that name an origin
// need not include the edit model.
#pragma once

namespace vc {

enum class EditOrigin { Text, Timeline, Api };

}  // namespace vc
