// The host programming interface: every family in one include.
#pragma once

#include <host/basetypes.h>
#include <host/clip.h>
#include <host/dialog.h>
#include <host/element.h>
#include <host/handler.h>
#include <host/image.h>
#include <host/items.h>
#include <host/raster.h>
#include <host/scan.h>
#include <host/system.h>
#include <host/view.h>
