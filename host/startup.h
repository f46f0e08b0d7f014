// What start-up reports when it fails, on every platform.
#pragma once

namespace sarvex {

// The exit code of a failed start-up.
inline constexpr int kStartupFailedExit = 101;

// The lead-in of the message written when the host cannot be built, before the host's description.
inline constexpr char kLaunchErrorLead[] = "Erreur lors du lancement de l'application: ";

}  // namespace sarvex
