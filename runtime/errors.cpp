#include "runtime/errors.h"

namespace rt {

std::string_view ErrorMessage(int number) {
  // Code page 437: 81h is u-umlaut, 94h is o-umlaut.
  switch (number) {
    case kInvalidArgument: return "Unzul\x84ssiger Funktionsaufruf";
    case kOutOfStringSpace: return "Platz f\x81r Zeichenkette nicht ausreichend";
    case kBadFileNameOrNumber: return "Falscher Dateiname oder Dateinummer";
    case kFileNotFound: return "Datei nicht gefunden";
    case kFileAlreadyOpen: return "Datei bereits ge\x94" "ffnet";
    case kDeviceIoError: return "Ger\x84t-E/A-Fehler";
    case kInputPastEnd: return "Eingabe nach Dateiende";
    case kPermissionDenied: return "Zugriff nicht gestattet";
    case kPathFileAccessError: return "Pfad-/Datei-Zugriffsfehler";
    case kPathNotFound: return "Pfad nicht gefunden";
    default: return {};
  }
}

}  // namespace rt
