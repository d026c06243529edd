#pragma once
// A registry of the test's own for as long as it lives: on Linux a store file
// in a temporary folder, on Windows a private key that stands in for
// HKEY_CURRENT_USER. Nothing a test writes reaches the user's settings.
#include <memory>
#include <string>

class TempFolder;

class PrivateHive {
public:
    PrivateHive();
    ~PrivateHive();
    PrivateHive(const PrivateHive&) = delete;
    PrivateHive& operator=(const PrivateHive&) = delete;

    // False when it could not be set up: the test must not go on, or it
    // would write to the user's own settings.
    bool ready() const { return m_ready; }
    // Where it lives, for messages: the store file, or the private key's path.
    const std::string& place() const { return m_place; }

private:
    bool m_ready = false;
    std::string m_place;
    std::unique_ptr<TempFolder> m_folder;
};
