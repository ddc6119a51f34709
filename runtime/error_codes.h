// The error codes the serial, image and fax layers return by name. Each has its
// text in the error string table; codes that raise a class of their own are
// listed with it in error_codes.def.
#pragma once

namespace runtime::errc {

inline constexpr int ecFileNotFound = -2;
inline constexpr int ecPathNotFound = -3;
inline constexpr int ecAccessDenied = -5;
inline constexpr int ecInvalidHandle = -6;
inline constexpr int ecOutOfMemory = -8;
inline constexpr int ecReadPastEof = -100;
inline constexpr int ecDiskFull = -101;
inline constexpr int ecFileNotOpen = -103;
inline constexpr int ecDeviceWriteError = -160;
inline constexpr int ecDeviceReadError = -161;
inline constexpr int ecBadArgument = -1002;
inline constexpr int ecGotQuitMessage = -1003;
inline constexpr int ecBadId = -2001;
inline constexpr int ecHardware = -2005;
inline constexpr int ecCommNotOpen = -2007;
inline constexpr int ecAlreadyOpen = -2008;
inline constexpr int ecNoPortSelected = -2011;
inline constexpr int ecNotOpenedByTapi = -2012;
inline constexpr int ecNullApi = -3001;
inline constexpr int ecPutBlockFail = -3004;
inline constexpr int ecOutputBufferTooSmall = -3006;
inline constexpr int ecBufferIsEmpty = -3007;
inline constexpr int ecNoMoreTriggers = -5001;
inline constexpr int ecBadTriggerHandle = -5003;
inline constexpr int ecCancelRequested = -6005;
inline constexpr int ecFatalTimeout = -6006;
inline constexpr int ecNoFileName = -6010;
inline constexpr int ecFileRejected = -6011;
inline constexpr int ecNotQffFile = -8001;
inline constexpr int ecUnsupportedFormat = -8002;
inline constexpr int ecUserAbort = -8003;
inline constexpr int ecCreateBitmapFailed = -8005;
inline constexpr int ecDocumentTooLarge = -8006;
inline constexpr int ecOutputIsInput = -8007;
inline constexpr int ecNoImageLoaded = -8050; // the viewer holds no page
inline constexpr int ecNoBlockMarked = -8051; // the viewer has no marked block to copy
inline constexpr int ecFontNotFound = -8052;
inline constexpr int ecBmpTooTall = -8054;
inline constexpr int ecFontTooLarge = -8055;
inline constexpr int ecFaxIncompatible = -8060;
inline constexpr int ecBadModemResponse = -8061;
inline constexpr int ecTrainingFailed = -8062;
inline constexpr int ecModemInitFailed = -8063;
inline constexpr int ecNumberBusy = -8064;
inline constexpr int ecVoiceAnswer = -8065;
inline constexpr int ecDataCall = -8066;
inline constexpr int ecNoDialTone = -8067;
inline constexpr int ecConnectFailed = -8068;
inline constexpr int ecMidSessionFailure = -8069;
inline constexpr int ecPageEndFailure = -8070;
inline constexpr int ecRemoteNoAnswer = -8074;
inline constexpr int ecUnknownException = -9999;

} // namespace runtime::errc
