// The error types of the imaging library. Header only.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace ko {

class Exception : public std::exception {
  public:
    Exception() : Exception(std::string(), -1, "") {}

    // `file` is borrowed, not copied: throwers pass string literals. A negative line means that
    // no line is known.
    Exception(std::string message, int line, const char* file)
        : _line(line), _file(file != nullptr ? file : ""), _message(std::move(message)) {
        compose();
    }

    Exception(const Exception& other) = default;
    Exception& operator=(const Exception& other) = default;
    ~Exception() override = default;

    void setMessage(std::string message) {
        _message = std::move(message);
        compose();
    }

    // The message, followed by where it was thrown when the line is known. The text lives in
    // the exception, so the pointer stays valid as long as it does.
    const char* what() const noexcept override { return _text.c_str(); }

  private:
    // Composed up front so that what() never allocates.
    void compose() {
        if (_line < 0) {
            _text = _message;
            return;
        }
        _text =
            _message + "\nException thrown at line " + std::to_string(_line) + " in file " + _file;
    }

    int _line;
    const char* _file;
    std::string _message;
    std::string _text;
};

class FileNotFoundException : public Exception {
  public:
    explicit FileNotFoundException(const std::string& path) : Exception() {
        setMessage("Could not find file: " + path);
    }

    FileNotFoundException(const FileNotFoundException& other) = default;
    FileNotFoundException& operator=(const FileNotFoundException& other) = default;
    ~FileNotFoundException() override = default;
};

}  // namespace ko
