#pragma once

namespace fx {

// GLSL library shared by every effect program and its pre/state variants:
// field accessors, coordinates, hashes and noise, premultiplied-alpha helpers,
// the studio 3D look and the brand kit. Written with the plain built-in names;
// the assembly's guard pass turns fragile calls into their fx* versions.
// Needs the quickstart header in front (resolution, time, inputTexture and
// the parameter uniforms Scope, Mask_Source, Luma_Key, Inertia).
// Embedded from CommonLibrary.glsl; starts with a newline. Programs are
// shared by their exact source, so the text must not change between builds.
extern const char kCommonLibraryFS[];

} // namespace fx
