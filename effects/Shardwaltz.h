#pragma once
// The block-glitch effect: square blocks switch to flat magenta-tinted tiles
// where the picture moves, with cyan frames at the borders of moving regions.
#include "fx/FXBase.h"

namespace effects {

class ORVA_Shardwaltz : public fx::FXBase {
public:
    ORVA_Shardwaltz();
};

}  // namespace effects
