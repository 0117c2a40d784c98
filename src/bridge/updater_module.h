// The shell's updater module ("plugin:updater|…"), shared by the desktop
// program and the development server so that the page sees the same answers
// from both. Each operation runs on a thread of its own and answers from
// there; the download's events go to the page as events named by the call.
//   check {headers?: [[name, value]], timeout?: ms, proxy?, target?,
//          allowDowngrades?}                 -> UpdateInfo | null
//   download {rid, onEvent, headers?, timeout?} -> the bytes' resource id
//   install {updateRid, bytesRid}             -> null
//   download_and_install {rid, onEvent, headers?, timeout?} -> null
// `onEvent` is the name of the event the page listens to for this download;
// each UpdateDownloadEvent ({event, data?}) is emitted under that name, in
// order, before the call answers.
#pragma once

#include <memory>

#include "bridge/bridge.h"
#include "updater/updater.h"

namespace tabulane::bridge {

// Answers and returns true, or returns false without answering.
bool run_updater_operation(const ShellCall& call, std::shared_ptr<updater::Updater> updater,
                           const dispatch::Responder& respond);

}  // namespace tabulane::bridge
