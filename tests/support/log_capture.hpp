#pragma once
// Sends the back end's log lines to a file of a temporary folder for the life of the object,
// in the log file's own line form.
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace zelvoft::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    // The lines written so far, without their line feeds.
    std::vector<std::string> lines() const;
    // Whether some line ends with the given text.
    bool has_line_ending(const std::string& text) const;

private:
    TempFolder folder_;
};

}  // namespace zelvoft::test
