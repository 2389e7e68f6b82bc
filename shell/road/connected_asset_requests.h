// Connected assets and duplicates on the shell's road:
//
//   importConnectedAsset  "#prepare" open project, file there | read turn: read,
//                         decode and hash the file | "#commit" record the asset
//   relinkConnectedAsset  "#prepare" the asset, candidate there | read turn: hash
//                         | "#commit" compare the hashes, move the asset
//   duplicateProject      "#prepare" plan the copy | write it (no lock)
//                         | "#commit" savedAs; the copy is not opened
//
// The two asset jobs report assetProgress: 0 first, then the throttle.
#pragma once

#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "shell/host/app.h"

namespace vc::road {

ReplyOutcome import_connected_asset_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome relink_connected_asset_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome duplicate_project_request(IpcRequest& request, const host::AppHandle& app);

}  // namespace vc::road
