/*
 * Looks up the German text for an error number; the views point at string literals, so they never
 * dangle.
 */
#include "runtime/errors.h"

namespace rt {

std::string_view ErrorMessage(int number) {
  // Code page 437: 81h is u-umlaut, 94h is o-umlaut.
  switch (static_cast<ErrorNumber>(number)) {
    case ErrorNumber::kInvalidArgument: return "Unzul\x84ssiger Funktionsaufruf";
    case ErrorNumber::kOutOfStringSpace: return "Platz f\x81r Zeichenkette nicht ausreichend";
    case ErrorNumber::kBadFileNameOrNumber: return "Falscher Dateiname oder Dateinummer";
    case ErrorNumber::kFileNotFound: return "Datei nicht gefunden";
    // Split because a hex escape swallows the hex digits after it: joined, the two f's would
    // extend 94h.
    case ErrorNumber::kFileAlreadyOpen: return "Datei bereits ge\x94" "ffnet";
    case ErrorNumber::kDeviceIoError: return "Ger\x84t-E/A-Fehler";
    case ErrorNumber::kInputPastEnd: return "Eingabe nach Dateiende";
    case ErrorNumber::kPermissionDenied: return "Zugriff nicht gestattet";
    case ErrorNumber::kPathFileAccessError: return "Pfad-/Datei-Zugriffsfehler";
    case ErrorNumber::kPathNotFound: return "Pfad nicht gefunden";
    // UncaughtError prints the number itself when it gets this empty view.
    default: return {};
  }
}

}  // namespace rt
