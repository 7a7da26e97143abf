#pragma once
// Typed errors of the engine. what() is always the operator's text: the
// fronts show it unchanged.
#include <stdexcept>
#include <string>

#include <QString>

namespace bc {

class BrindlecastError : public std::runtime_error {
public:
    explicit BrindlecastError(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit BrindlecastError(const std::string& message) : std::runtime_error(message) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A project file could not be read or written.
class ProjectIOError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// A preset could not be read, written or applied.
class PresetError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// A model file is not installed and could not be fetched.
class ModelMissing : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// A model file is present but damaged or not the expected one.
class ModelIntegrityError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// Photoshop could not be found, started or driven.
class PhotoshopError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// An image file could not be read or decoded; the text names the file.
class ImageReadError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// An image could not be written; the text names the file.
class ImageWriteError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};

}  // namespace bc
