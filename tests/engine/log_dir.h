// Runs a test in a fresh working directory, optionally with TEST_LOG.txt switched on.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

class ScopedLogDir {
  public:
    // Draws random names until create_directory reports a new folder, so an existing one is never
    // reused; the working directory it then changes is process-wide.
    explicit ScopedLogDir(bool withLog = true) {
        std::random_device random;
        do {
            m_dir = std::filesystem::temp_directory_path() /
                    ("rx300-test-" + std::to_string(random()) + std::to_string(random()));
        } while (!std::filesystem::create_directory(m_dir));
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
        if (withLog) {
            // The temporary stream creates an empty TEST_LOG.txt in the new folder and closes it
            // at once; having that file is what withLog means.
            std::ofstream("TEST_LOG.txt");
        }
    }
    // Moves back out before removing, since the current directory may not be removable; errors are
    // swallowed so the destructor never throws.
    ~ScopedLogDir() {
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string Contents() const {
        std::ifstream in(m_dir / "TEST_LOG.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The text of every line, without time stamp and line end.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        std::istringstream in(Contents());
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // The first 24 characters are taken as the time stamp; a line of 24 characters or
            // fewer is kept whole.
            texts.push_back(line.size() > 24 ? line.substr(24) : line);
        }
        return texts;
    }
    const std::filesystem::path& Path() const { return m_dir; }

  private:
    std::filesystem::path m_dir;
    std::filesystem::path m_previous;
};
