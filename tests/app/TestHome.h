// A private home for one test process: settings, documents and the
// single-instance lock all live under a fresh temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct TestHome {
    std::filesystem::path root;
    explicit TestHome(const std::string& name)
    {
        root = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "home" / "Documents");
        std::filesystem::create_directories(root / "config");
        std::filesystem::create_directories(root / "run");
        ::chmod((root / "run").c_str(), 0700);
    }
    // For this process: call before the first use of the profile.
    void apply() const
    {
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
    }
    std::filesystem::path documents() const { return root / "home" / "Documents"; }
    std::filesystem::path iniFile() const { return root / "config" / "Vantorel"; }
};
