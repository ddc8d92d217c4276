// The animation commands of one mapping entry: sounds, speaker lines, tools, footsteps, script lines, meshes on
// bones and morphs, each bound to a frame of the animation set. The animation ability fires them for the frame
// ranges its person's animation passes. Game-tick thread.
#pragma once

#include <string>
#include <vector>

class CEntity;
class XmlNode;

class CAnimCommand {
public:
    enum Kind : int {
        kPlaySound = 0,
        kPlayEventSound = 1,
        kPlayLoopedSound = 2,
        kActivateTool = 3,
        kFootstep = 4,
        kScript = 5,
        kAttachMesh = 6,
        kDetachMesh = 7,
        kThrowPhysMesh = 8,
        kPlayMorf = 9,
    };
    static constexpr int kMaxTokens = 9;

    struct TCommand {
        int kind = -1;
        int tokenCount = 0;
        std::string tokens[kMaxTokens]; // token 0 is the frame
    };
    struct TFrame {
        int frame = 0; // absolute frame of the animation set once shifted
        std::vector<TCommand> commands; // in attribute order
    };

    // Parses every attribute of the "AnimCmd" element in order (null: no commands). Names and values are
    // lower-cased; attributes whose name holds no command word are ignored.
    explicit CAnimCommand(const XmlNode* element);

    // Adds the offset to every frame.
    void ShiftFrames(int offset);
    // Runs the commands of every frame f with from <= f < to (the two swapped when from > to), frames in
    // order of first appearance; nothing when the two are within 2^-22 of each other.
    void Fire(float from, float to);
    // Executes one command for the owner; a command with fewer tokens than its kind needs does nothing.
    void Run(const TCommand& command);
    // The "script" kind: the chunk runs as the owner's person script.
    void OnScript(const TCommand& command);

    void SetOwner(CEntity* owner) { m_owner = owner; }
    CEntity* GetOwner() const { return m_owner; }
    const std::vector<TFrame>& GetFrames() const { return m_frames; }

    // The kind whose word occurs in the lower-cased attribute name; -1 for none.
    static int KindOfName(const std::string& lowerName);

private:
    void PlaySound(const TCommand& c, bool looped);
    void PlayEventSound(const TCommand& c);
    void ActivateTool(const TCommand& c);
    void Footstep(const TCommand& c);
    void AttachMesh(const TCommand& c);
    void DetachMesh(const TCommand& c);
    void ThrowPhysMesh(const TCommand& c);
    void PlayMorf(const TCommand& c);

    std::vector<TFrame> m_frames;
    CEntity* m_owner = nullptr;
};
