#pragma once
#include "platform/framework/Resources.h"

// The program's templates, strings and icon.
const ResourceProvider& ProgramResources();
