#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/math.h"
#include "engine/name_hash.h"
#include "engine/texture.h"

namespace engine {

class WorldText;

// ---- shader property names ---------------------------------------------------

// A shader property name, hashed once with the engine's name hash so that
// per-frame code compares integers. Keep ids in statics or members rather
// than hashing the same literal every frame.
struct PropertyId {
    std::uint32_t value = 0;
    friend bool operator==(PropertyId, PropertyId) = default;
};

constexpr PropertyId propertyId(std::string_view name) {
    return PropertyId{nameHash(name)};
}

// Names with a meaning of their own to the engine: the main texture, and the
// tint a backend applies when it draws a renderer.
inline constexpr PropertyId kMainTexProperty = propertyId("_MainTex");
inline constexpr PropertyId kColorProperty = propertyId("_Color");
inline constexpr PropertyId kMainColorProperty = propertyId("_MainColor");

enum class PropertyKind : std::uint8_t { Float, Vector, Color, Texture };

struct ShaderProperty {
    PropertyId id;
    PropertyKind kind = PropertyKind::Float;
    Vec4 value{0.0f};  // a float in x, a colour as r, g, b, a
    std::shared_ptr<Texture> texture;
};

// Named values in insertion order. Floats, vectors and colours are numeric
// and read each other (a float reads the x of a vector); textures are apart.
// Setting a name again overwrites its value and kind in place.
class PropertyTable {
  public:
    void setFloat(PropertyId id, float v) { numeric(id, PropertyKind::Float, Vec4(v, 0, 0, 0)); }
    void setVector(PropertyId id, Vec4 v) { numeric(id, PropertyKind::Vector, v); }
    void setColor(PropertyId id, Color c) {
        numeric(id, PropertyKind::Color, Vec4(c.r, c.g, c.b, c.a));
    }
    void setTexture(PropertyId id, std::shared_ptr<Texture> texture);

    // Absent (or texture-valued) names read as the fallback.
    float getFloat(PropertyId id, float fallback = 0.0f) const;
    Vec4 getVector(PropertyId id, Vec4 fallback = Vec4(0.0f)) const;
    Color getColor(PropertyId id, Color fallback = Color{0, 0, 0, 0}) const;
    std::shared_ptr<Texture> getTexture(PropertyId id) const;
    bool has(PropertyId id) const { return find(id) != nullptr; }
    const ShaderProperty* find(PropertyId id) const;

    // Keeps the storage, so refilling a cleared table with names it held
    // before does not allocate.
    void clear() { m_properties.clear(); }
    bool empty() const { return m_properties.empty(); }
    std::size_t size() const { return m_properties.size(); }
    std::span<const ShaderProperty> properties() const { return m_properties; }

  private:
    void numeric(PropertyId id, PropertyKind kind, Vec4 value);
    ShaderProperty& slot(PropertyId id);

    std::vector<ShaderProperty> m_properties;
};

// ---- materials -----------------------------------------------------------------

// A shared asset: renderers hold it through std::shared_ptr, so a change shows
// on every renderer that uses it. "_MainTex" and mainTexture are the same slot.
class Material {
  public:
    // Opaque geometry; transparent effects usually use 3000.
    static constexpr int kDefaultRenderQueue = 2000;
    // From this queue up a screen camera's items go over the screen-space UI
    // (a finger's stroke over the card it swipes), when the backend draws UI.
    static constexpr int kOverlayRenderQueue = 4000;

    explicit Material(std::string name = "Material", std::string shaderName = "Standard");
    // A new material with the same shader, queue and values (an instance).
    Material(const Material& other);
    Material& operator=(const Material&) = delete;
    ~Material();

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    const std::string& shaderName() const { return m_shaderName; }
    void setShaderName(std::string shader) { m_shaderName = std::move(shader); }

    // Draw order: lower queues draw first.
    int renderQueue() const { return m_renderQueue; }
    void setRenderQueue(int queue) { m_renderQueue = queue; }

    const std::shared_ptr<Texture>& mainTexture() const { return m_mainTexture; }
    void setMainTexture(std::shared_ptr<Texture> texture) { m_mainTexture = std::move(texture); }
    // "_Color", opaque white when unset.
    Color color() const { return m_properties.getColor(kColorProperty, Color{1, 1, 1, 1}); }
    void setColor(Color c) { m_properties.setColor(kColorProperty, c); }

    void setFloat(std::string_view name, float v) { setFloat(propertyId(name), v); }
    void setFloat(PropertyId id, float v) { m_properties.setFloat(id, v); }
    void setVector(std::string_view name, Vec4 v) { setVector(propertyId(name), v); }
    void setVector(PropertyId id, Vec4 v) { m_properties.setVector(id, v); }
    void setColor(std::string_view name, Color c) { setColor(propertyId(name), c); }
    void setColor(PropertyId id, Color c) { m_properties.setColor(id, c); }
    void setTexture(std::string_view name, std::shared_ptr<Texture> t) {
        setTexture(propertyId(name), std::move(t));
    }
    void setTexture(PropertyId id, std::shared_ptr<Texture> texture);

    float getFloat(std::string_view name) const { return m_properties.getFloat(propertyId(name)); }
    Vec4 getVector(std::string_view name) const { return m_properties.getVector(propertyId(name)); }
    Color getColor(std::string_view name) const { return m_properties.getColor(propertyId(name)); }
    std::shared_ptr<Texture> getTexture(std::string_view name) const {
        return getTexture(propertyId(name));
    }
    std::shared_ptr<Texture> getTexture(PropertyId id) const;
    bool hasProperty(std::string_view name) const { return hasProperty(propertyId(name)); }
    bool hasProperty(PropertyId id) const;

    // Every value but the main texture.
    const PropertyTable& properties() const { return m_properties; }

    // Materials alive in the process, for leak checks.
    static std::size_t liveCount();

  private:
    std::string m_name;
    std::string m_shaderName;
    int m_renderQueue = kDefaultRenderQueue;
    std::shared_ptr<Texture> m_mainTexture;
    PropertyTable m_properties;
};

// Per-renderer overrides of material values. A renderer copies the block it
// is given, so one block can be refilled and applied to many renderers.
class PropertyBlock {
  public:
    void setFloat(std::string_view name, float v) { m_table.setFloat(propertyId(name), v); }
    void setFloat(PropertyId id, float v) { m_table.setFloat(id, v); }
    void setVector(std::string_view name, Vec4 v) { m_table.setVector(propertyId(name), v); }
    void setVector(PropertyId id, Vec4 v) { m_table.setVector(id, v); }
    void setColor(std::string_view name, Color c) { m_table.setColor(propertyId(name), c); }
    void setColor(PropertyId id, Color c) { m_table.setColor(id, c); }
    void setTexture(std::string_view name, std::shared_ptr<Texture> t) {
        m_table.setTexture(propertyId(name), std::move(t));
    }
    void setTexture(PropertyId id, std::shared_ptr<Texture> t) {
        m_table.setTexture(id, std::move(t));
    }

    float getFloat(std::string_view name) const { return m_table.getFloat(propertyId(name)); }
    float getFloat(PropertyId id) const { return m_table.getFloat(id); }
    Vec4 getVector(std::string_view name) const { return m_table.getVector(propertyId(name)); }
    Vec4 getVector(PropertyId id) const { return m_table.getVector(id); }
    Color getColor(std::string_view name) const { return m_table.getColor(propertyId(name)); }
    Color getColor(PropertyId id) const { return m_table.getColor(id); }
    std::shared_ptr<Texture> getTexture(std::string_view name) const {
        return m_table.getTexture(propertyId(name));
    }
    std::shared_ptr<Texture> getTexture(PropertyId id) const { return m_table.getTexture(id); }
    bool has(std::string_view name) const { return m_table.has(propertyId(name)); }
    bool has(PropertyId id) const { return m_table.has(id); }

    void clear() { m_table.clear(); }
    bool empty() const { return m_table.empty(); }
    const PropertyTable& table() const { return m_table; }

  private:
    PropertyTable m_table;
};

// ---- renderers -------------------------------------------------------------------

// An axis-aligned box in world space.
struct Bounds {
    Vec3 center{0.0f};
    Vec3 size{0.0f};

    Vec3 min() const { return center - size * 0.5f; }
    Vec3 max() const { return center + size * 0.5f; }
    bool contains(Vec3 p) const;
    // The smallest box holding both; an empty (zero-size) box still counts
    // its centre.
    void encapsulate(Vec3 p);
};

// Shapes that stand in for meshes; a backend may draw each its own way.
enum class MeshShape : std::uint8_t { Quad, Box, Sphere, Character };

enum class RendererKind : std::uint8_t { Mesh, Sprite, Trail, Particles };

// The bit of a layer, for Renderer::layerMask and Camera::cullingMask.
constexpr std::uint32_t layerBit(int layer) {
    return layer >= 0 && layer < 32 ? 1u << static_cast<unsigned>(layer) : 0u;
}

// Draws its object with a material. Cameras see it while it is enabled, its
// object is active in the hierarchy and its layerMask meets their cullingMask.
// Without a material it draws nothing.
class Renderer : public Component {
  public:
    Renderer() : Renderer(RendererKind::Mesh, Material::kDefaultRenderQueue) {}

    // Mesh stand-in: a box of `size` around `center`, in the object's local
    // space (a quad lies in the local XY plane; its z size is ignored).
    MeshShape shape = MeshShape::Box;
    Vec3 size{1.0f};
    Vec3 center{0.0f};
    std::shared_ptr<Material> sharedMaterial;
    std::uint32_t layerMask = layerBit(0);
    // Breaks ties between renderers of the same queue before distance does.
    int sortingOrder = 0;

    RendererKind kind() const { return m_kind; }
    // Copies the block's values; an empty block removes the overrides.
    void setPropertyBlock(const PropertyBlock& block) { m_block = block; }
    // Replaces `out` with a copy of this renderer's overrides.
    void getPropertyBlock(PropertyBlock& out) const { out = m_block; }
    const PropertyBlock& propertyBlock() const { return m_block; }
    bool hasPropertyBlock() const { return !m_block.empty(); }

    // Enabled and on an object active in the hierarchy.
    bool visible() const { return isActiveAndEnabled(); }
    // The material's queue, or this kind's default without a material.
    int renderQueue() const {
        return sharedMaterial ? sharedMaterial->renderQueue() : m_defaultQueue;
    }
    virtual Bounds worldBounds() const;

    // Live renderers of the engine, in no particular order.
    static std::span<Renderer* const> all(Engine& engine);

    void onEnable() override;
    void onDisable() override;

    // Set when the renderer goes live; orders renderers that tie on queue,
    // sorting order and distance, so the same scene always draws the same way.
    std::uint64_t drawSerial() const { return m_drawSerial; }

  protected:
    Renderer(RendererKind kind, int defaultQueue) : m_kind(kind), m_defaultQueue(defaultQueue) {}

  private:
    // Where a live renderer sits in the engine's list. A copy (a clone) is
    // not in the list until it goes live itself.
    struct LiveSlot {
        std::size_t index = SIZE_MAX;
        LiveSlot() = default;
        LiveSlot(const LiveSlot&) {}
        LiveSlot& operator=(const LiveSlot&) { return *this; }
    };

    RendererKind m_kind;
    int m_defaultQueue;
    PropertyBlock m_block;
    LiveSlot m_slot;
    std::uint64_t m_drawSerial = 0;
};

// Draws a sprite in the object's local XY plane, sized by the sprite's pixels
// and pixelsPerUnit and by the object's scale, placed by the sprite's pivot.
class SpriteRenderer : public Renderer {
  public:
    static constexpr int kDefaultRenderQueue = 3000;
    SpriteRenderer() : Renderer(RendererKind::Sprite, kDefaultRenderQueue) {}

    std::shared_ptr<Sprite> sprite;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    bool flipX = false;
    bool flipY = false;

    // The sprite's size in local units: its rect (the whole texture when the
    // rect is empty) over pixelsPerUnit; zero without a sprite.
    Vec2 localSize() const;
    Bounds worldBounds() const override;
};

// ---- texture copy and read-back --------------------------------------------------

struct RectInt {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A whole-texture copy as the GPU would do it: no conversion, no partial copy.
// Width, height, format and mipmap count must match; otherwise the problem is
// logged, `dst` is left untouched and false returned. Marks `dst` as updated.
bool copyTexture(const Texture& src, Texture& dst);

// Reads `rect` of `source` into `dst` with its corner at (dstX, dstY),
// converting the format. The part of the rectangle outside `source`, or that
// would land outside `dst`, is skipped with a log line. Returns the number of
// pixels written. Like a CPU read-back, it does not mark `dst` as updated:
// call dst.apply() for that.
int readPixels(const Texture& source, RectInt rect, Texture& dst, int dstX, int dstY);

// ---- the render system -----------------------------------------------------------

// One renderer as a camera will draw it.
struct DrawItem {
    Renderer* renderer = nullptr;
    // Distance of the renderer's bounds centre along the camera's forward axis.
    float depth = 0.0f;
};

// What draws the pictures: the headless renderer in tests and servers, a
// desktop front end otherwise.
class RenderBackend {
  public:
    virtual ~RenderBackend() = default;
    virtual void beginFrame() {}
    // Draws `items` (already culled by layer and sorted in draw order: first
    // drawn first) as `camera` sees them into `target`, or to the screen when
    // target is null.
    virtual void renderCamera(const Camera& camera, Texture* target,
                              std::span<const DrawItem> items) = 0;
    virtual void endFrame() {}
    // False when what reaches the screen is never looked at (a headless run
    // without pictures): the render system then skips screen cameras
    // altogether, culling and sorting included.
    virtual bool drawsScreen() const { return true; }
    // The same for cameras with a render texture, whose pictures (a headless
    // run's photographs) may have no reader either. A target left undrawn
    // keeps the pixels it had.
    virtual bool drawsTargets() const { return true; }
    // The pixels last drawn to the screen, when the backend keeps them.
    virtual const Texture* screenPixels() const { return nullptr; }
    // Makes ready the art of a subtree's UI that is not shown yet (hidden
    // objects included), a bounded share per engine frame, so that the frame
    // that first shows it does not pay for all of it at once. True once
    // everything is ready; what is drawn does not depend on it.
    virtual bool prepare(const SceneObject& subtree) {
        (void)subtree;
        return true;
    }
    // Makes ready, a bounded share per engine frame, the figures of the first
    // hidden child of `row` (the next of a row of figures shown one by one)
    // as the main camera will see them. What is drawn does not depend on it.
    virtual void prepareNext(const SceneObject& row) { (void)row; }
};

struct RenderCounters {
    std::size_t textures = 0;         // alive in the process
    std::size_t materials = 0;        // alive in the process
    std::size_t renderers = 0;        // live in this engine
    std::size_t camerasRendered = 0;  // in the last frame
    std::size_t itemsDrawn = 0;       // in the last frame, over all cameras
};

// Renders every live camera once a frame, in the engine's render phase:
// cameras with a target texture first, then those that draw to the screen
// (unless the backend does not draw the screen), each group in increasing
// depth (ties in the order the cameras went live).
// For each camera it collects the visible renderers its cullingMask sees and
// sorts them by render queue, then sorting order, then distance (farthest
// first, so that nearer things are painted over farther ones), then the order
// they went live.
class RenderSystem : public EngineService {
  public:
    explicit RenderSystem(Engine& engine, std::unique_ptr<RenderBackend> backend = nullptr);

    void setBackend(std::unique_ptr<RenderBackend> backend) { m_backend = std::move(backend); }
    RenderBackend* backend() const { return m_backend.get(); }
    // RenderBackend::prepare on the backend; true without one.
    bool prepare(const SceneObject& subtree) {
        return m_backend == nullptr || m_backend->prepare(subtree);
    }
    // RenderBackend::prepareNext on the backend.
    void prepareNext(const SceneObject& row) {
        if (m_backend != nullptr) {
            m_backend->prepareNext(row);
        }
    }

    void onRender() override;
    // Renders one camera now, outside the frame's order.
    void render(Camera& camera);

    // The target that readPixels reads; null means the screen. It stays set
    // until it is changed.
    void setActiveRenderTarget(std::shared_ptr<RenderTexture> target) {
        m_activeTarget = std::move(target);
    }
    const std::shared_ptr<RenderTexture>& activeRenderTarget() const { return m_activeTarget; }
    // readPixels() from the active target, or from the backend's screen when
    // none is set. Without any source it logs and returns 0.
    int readPixels(RectInt rect, Texture& dst, int dstX, int dstY) const;

    RenderCounters counters() const;

  private:
    void renderOne(const Camera& camera);
    void collect(const Camera& camera);

    Engine& m_engine;
    std::unique_ptr<RenderBackend> m_backend;
    std::shared_ptr<RenderTexture> m_activeTarget;
    // Reused every frame so that rendering does not allocate once warm.
    std::vector<Camera*> m_cameras;
    std::vector<DrawItem> m_items;
    std::size_t m_camerasRendered = 0;
    std::size_t m_itemsDrawn = 0;
};

// A backend that draws into pixel buffers without a GPU, deterministically:
// a camera clears its target to its background colour (unless its clear flags
// say otherwise), then each item is painted in order as the screen rectangle
// of its projected bounds (an ellipse for spheres, a square per trail point or
// particle). The colour of a renderer is
//   tint      "_MainColor", else "_Color", from its property block, else from
//             its material, else white; times a sprite renderer's colour
//   texture   "_MainTex" of the block, else the material's main texture (a
//             sprite's own texture for sprites), stretched over the rectangle
//             and multiplied in
//   signature every other numeric value of the material and the block (the
//             block's winning on the same name) hashed into a colour that is
//             mixed half and half with the tint, so renderers that differ only
//             in shader parameters still give different pixels
// and alpha blends it over what is there. The main camera's screen then gets
// the 3D text labels, a block of the label's colour per glyph.
class HeadlessRenderer : public RenderBackend {
  public:
    struct Settings {
        // Keeping a screen buffer costs a full-screen fill per screen camera.
        bool drawScreen = true;
        bool drawTargets = true;
    };
    HeadlessRenderer() : HeadlessRenderer(Settings{}) {}
    explicit HeadlessRenderer(Settings settings) : m_settings(settings) {}

    void renderCamera(const Camera& camera, Texture* target,
                      std::span<const DrawItem> items) override;
    bool drawsScreen() const override { return m_settings.drawScreen; }
    bool drawsTargets() const override { return m_settings.drawTargets; }
    const Texture* screenPixels() const override { return m_screen.get(); }

    // The colour a renderer paints with before its texture (see above).
    static Color appearance(const Renderer& renderer);

  private:
    Settings m_settings;
    std::unique_ptr<Texture> m_screen;
    std::vector<WorldText*> m_worldTexts;  // reused every frame
};

}  // namespace engine
