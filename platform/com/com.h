// The whole COM stand-in.
#pragma once

#include "ComTime.h"
#include "ErrorInfo.h"
#include "ErrorText.h"
#include "Guid.h"
#include "LastError.h"
#include "OleAuto.h"
#include "PropVariant.h"
#include "Streams.h"
#include "Unicode.h"
#include "Unknown.h"
#include "WinError.h"
#include "WinTypes.h"
