/*
 * Turns named, typed values into managed objects or raw bytes and stores them in a script
 * instance's fields. SetScriptFields hands the instance to SetFieldsOf, which finds the stored
 * field for each name and asks MakeValue for a value of that field's type. MakeValue passes
 * structures, arrays and lists to their own makers and comes back to SetFieldsOf for a record, so
 * the calls nest as the value does. The field's type decides what is accepted. A failure returns
 * false through each level, and the levels that know a field name or an item number put it before
 * the reason in `why`.
 */
#include "Tools/DataBuilder/ScriptFieldSetter.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingObjects.h"

#include <mono/metadata/attrdefs.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// No kind is converted into another later: Integer(1) given to a float field fails, because
// MakeValue wants kReal there.
ScriptFieldValue ScriptFieldValue::Integer(int64_t value)
{
    ScriptFieldValue made;
    made.kind = kInteger;
    made.integer = value;
    return made;
}

ScriptFieldValue ScriptFieldValue::Real(double value)
{
    ScriptFieldValue made;
    made.kind = kReal;
    made.real = value;
    return made;
}

ScriptFieldValue ScriptFieldValue::Flag(bool value)
{
    ScriptFieldValue made;
    made.kind = kFlag;
    made.flag = value;
    return made;
}

ScriptFieldValue ScriptFieldValue::Text(const std::string& value)
{
    ScriptFieldValue made;
    made.kind = kText;
    made.text = value;
    return made;
}

// The count is checked against the field's type in MakeStruct, not here: two components fit only a
// Vector2, four fit a Vector4 or a Rect.
ScriptFieldValue ScriptFieldValue::Vector(std::vector<float> components)
{
    ScriptFieldValue made;
    made.kind = kVector;
    made.numbers = std::move(components);
    return made;
}

ScriptFieldValue ScriptFieldValue::Colour(float r, float g, float b, float a)
{
    ScriptFieldValue made;
    made.kind = kColour;
    made.numbers = {r, g, b, a};
    return made;
}

// Keeps the bare pointer, so the object must live until the fields are set. Null is a valid value
// and stores a null reference.
ScriptFieldValue ScriptFieldValue::ObjectReference(Object* value)
{
    ScriptFieldValue made;
    made.kind = kObject;
    made.object = value;
    return made;
}

ScriptFieldValue ScriptFieldValue::Sequence(std::vector<ScriptFieldValue> items)
{
    ScriptFieldValue made;
    made.kind = kSequence;
    made.items = std::move(items);
    return made;
}

ScriptFieldValue ScriptFieldValue::Record(std::vector<ScriptField> fields)
{
    ScriptFieldValue made;
    made.kind = kRecord;
    made.fields = std::move(fields);
    return made;
}

namespace
{
const char* KindName(ScriptFieldValue::Kind kind)
{
    switch (kind)
    {
    case ScriptFieldValue::kInteger: return "an integer";
    case ScriptFieldValue::kReal: return "a real number";
    case ScriptFieldValue::kFlag: return "a flag";
    case ScriptFieldValue::kText: return "a text";
    case ScriptFieldValue::kVector: return "a vector";
    case ScriptFieldValue::kColour: return "a colour";
    case ScriptFieldValue::kObject: return "an engine object";
    case ScriptFieldValue::kSequence: return "a sequence";
    case ScriptFieldValue::kRecord: return "a record";
    }
    return "a value";
}

std::string TypeName(MonoType* type)
{
    char* name = mono_type_get_name(type);
    std::string copy = name ? name : "?";
    mono_free(name);
    return copy;
}

// A value made for a field or an element: the bytes of a value type, or a
// reference (which may be null).
struct MadeValue
{
    std::vector<uint8_t> bytes;
    MonoObject* reference = nullptr;
    // Says which member counts: a null `reference` is a valid value, so it cannot serve as the
    // test.
    bool isReference = false;
};

bool SetFieldsOf(MonoObject* instance, const std::vector<ScriptField>& fields, std::string& why);
bool MakeValue(MonoType* type, const ScriptFieldValue& value, MadeValue& made, std::string& why);

// Returns false in every case, so a caller can report and fail in one statement. The text starts
// with "is" because SetFieldsOf puts the place before it: "Door.code: is T, given a text" for a
// field of type T.
bool Mismatch(MonoType* type, const ScriptFieldValue& value, std::string& why)
{
    why = "is " + TypeName(type) + ", given " + KindName(value.kind);
    return false;
}

template <class T>
void PutBytes(MadeValue& made, T value)
{
    // The size must be that of the field's type: Mono copies as many bytes as the type has and is
    // told no length.
    made.bytes.resize(sizeof(T));
    std::memcpy(made.bytes.data(), &value, sizeof(T));
}

// The casts keep the low bits of a value too wide for the type: 300 for a U1 becomes 300 - 256 =
// 44. Type codes outside the list, such as a floating-point one, give false and leave `made` as it
// was.
bool MakeInteger(int typeCode, const ScriptFieldValue& value, MadeValue& made)
{
    const int64_t v = value.integer;
    switch (typeCode)
    {
    case MONO_TYPE_I1: PutBytes(made, static_cast<int8_t>(v)); return true;
    case MONO_TYPE_U1: PutBytes(made, static_cast<uint8_t>(v)); return true;
    case MONO_TYPE_I2: PutBytes(made, static_cast<int16_t>(v)); return true;
    case MONO_TYPE_U2:
    case MONO_TYPE_CHAR: PutBytes(made, static_cast<uint16_t>(v)); return true;
    case MONO_TYPE_I4: PutBytes(made, static_cast<int32_t>(v)); return true;
    case MONO_TYPE_U4: PutBytes(made, static_cast<uint32_t>(v)); return true;
    case MONO_TYPE_I8: PutBytes(made, static_cast<int64_t>(v)); return true;
    case MONO_TYPE_U8: PutBytes(made, static_cast<uint64_t>(v)); return true;
    default: return false;
    }
}

// Gives false as well when there is no script manager or no engine assembly; MakeValue then treats
// a class field as a record and refuses an object reference.
bool IsEngineObjectClass(MonoClass* klass)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoImage* engine = manager ? manager->GetEngineImage() : nullptr;
    MonoClass* base = engine ? mono_class_from_name(engine, "VeltoEngine", "Object") : nullptr;
    return base && (klass == base || mono_class_is_subclass_of(klass, base, false));
}

// Vectors and colours of the engine, by name: the count of their float
// components (Color32: four bytes).
int EngineStructComponents(MonoClass* klass, bool& isColour, bool& isBytes)
{
    // The flags are raised step by step between the name tests, so an unknown engine structure
    // returns 0 with both of them true. They mean something only with a count above 0, which is
    // why MakeStruct tests the count first.
    isColour = false;
    isBytes = false;
    if (std::strcmp(mono_class_get_namespace(klass), "VeltoEngine") != 0)
        return 0;
    const std::string name = mono_class_get_name(klass);
    if (name == "Vector2")
        return 2;
    if (name == "Vector3")
        return 3;
    if (name == "Vector4" || name == "Rect") // a rectangle: x, y, width, height
        return 4;
    isColour = true;
    if (name == "Color")
        return 4;
    isBytes = true;
    if (name == "Color32")
        return 4;
    return 0;
}

bool MakeStruct(MonoType* type, MonoClass* klass, const ScriptFieldValue& value, MadeValue& made, std::string& why)
{
    // Enums are value types too and must be taken out before the structure lookup. The underlying
    // type sets the width, one byte for a byte enum.
    if (mono_class_is_enum(klass))
    {
        if (value.kind != ScriptFieldValue::kInteger)
            return Mismatch(type, value, why);
        return MakeInteger(mono_type_get_type(mono_class_enum_basetype(klass)), value, made) ||
               Mismatch(type, value, why);
    }
    bool isColour = false;
    bool isBytes = false;
    const int count = EngineStructComponents(klass, isColour, isBytes);
    if (count == 0)
    {
        why = "is " + TypeName(type) + ", a structure the builder does not write";
        return false;
    }
    const ScriptFieldValue::Kind wanted = isColour ? ScriptFieldValue::kColour : ScriptFieldValue::kVector;
    if (value.kind != wanted || static_cast<int>(value.numbers.size()) != count)
        return Mismatch(type, value, why);
    if (isBytes)
    {
        made.bytes.clear();
        // Clamped first, then rounded to the nearest byte: 0.5 gives 127.5 and so 128, 1.2 gives
        // 255 and -0.1 gives 0.
        for (float component : value.numbers)
            made.bytes.push_back(static_cast<uint8_t>(std::lround(std::clamp(component, 0.0f, 1.0f) * 255.0f)));
        return true;
    }
    made.bytes.resize(sizeof(float) * count);
    std::memcpy(made.bytes.data(), value.numbers.data(), made.bytes.size());
    return true;
}

// A new array of the array class `arrayClass` holding the items.
bool MakeArray(MonoClass* arrayClass, const std::vector<ScriptFieldValue>& items, MonoArray*& array, std::string& why)
{
    MonoClass* elementClass = mono_class_get_element_class(arrayClass);
    MonoType* elementType = mono_class_get_type(elementClass);
    // Mono wants the class of the elements here, not `arrayClass`. No items give an array of
    // length 0, not null.
    array = mono_array_new(mono_domain_get(), elementClass, items.size());
    const int32_t elementSize = mono_array_element_size(arrayClass);
    for (size_t i = 0; i < items.size(); ++i)
    {
        MadeValue element;
        if (!MakeValue(elementType, items[i], element, why))
        {
            // Items count from 0. With the field's name added further out, a bad third item reads
            // "Door.codes: item 2: is T, given a text".
            why = "item " + std::to_string(i) + ": " + why;
            return false;
        }
        // References go through Mono's setter so that the garbage collector learns of the store;
        // value types are plain bytes copied into their slot.
        if (element.isReference)
            mono_array_setref(array, i, element.reference);
        else
            std::memcpy(mono_array_addr_with_size(array, elementSize, i), element.bytes.data(),
                        std::min<size_t>(element.bytes.size(), static_cast<size_t>(elementSize)));
    }
    return true;
}

// Fills the list's two private fields instead of calling Add: `_items` gets an array of exactly
// the items and `_size` their count, so three items give a list with count 3 and capacity 3.
bool MakeList(MonoType* type, MonoClass* klass, const ScriptFieldValue& value, MadeValue& made, std::string& why)
{
    MonoClassField* itemsField = mono_class_get_field_from_name(klass, "_items");
    MonoClassField* sizeField = mono_class_get_field_from_name(klass, "_size");
    if (std::strcmp(mono_class_get_name(klass), "List`1") != 0 || !itemsField || !sizeField)
    {
        why = "is " + TypeName(type) + ", a generic class the builder does not write";
        return false;
    }
    if (value.kind != ScriptFieldValue::kSequence)
        return Mismatch(type, value, why);
    MonoArray* array = nullptr;
    if (!MakeArray(mono_class_from_mono_type(mono_field_get_type(itemsField)), value.items, array, why))
        return false;
    MonoObject* list = mono_object_new(mono_domain_get(), klass);
    // The constructor must run before the fields are set, or it would put its own empty array over
    // `array`.
    mono_runtime_object_init(list);
    mono_field_set_value(list, itemsField, array);
    int32_t size = static_cast<int32_t>(value.items.size());
    mono_field_set_value(list, sizeField, &size);
    made.isReference = true;
    made.reference = list;
    return true;
}

// Goes by the declared type, not by what the field holds now. After a failure `made` must not be
// used.
bool MakeValue(MonoType* type, const ScriptFieldValue& value, MadeValue& made, std::string& why)
{
    const int code = mono_type_get_type(type);
    MonoClass* klass = mono_class_from_mono_type(type);
    switch (code)
    {
    case MONO_TYPE_BOOLEAN:
        if (value.kind != ScriptFieldValue::kFlag)
            return Mismatch(type, value, why);
        PutBytes(made, static_cast<uint8_t>(value.flag ? 1 : 0));
        return true;
    case MONO_TYPE_I1:
    case MONO_TYPE_U1:
    case MONO_TYPE_I2:
    case MONO_TYPE_U2:
    case MONO_TYPE_CHAR:
    case MONO_TYPE_I4:
    case MONO_TYPE_U4:
    case MONO_TYPE_I8:
    case MONO_TYPE_U8:
        if (value.kind != ScriptFieldValue::kInteger)
            return Mismatch(type, value, why);
        return MakeInteger(code, value, made);
    case MONO_TYPE_R4:
        if (value.kind != ScriptFieldValue::kReal)
            return Mismatch(type, value, why);
        PutBytes(made, static_cast<float>(value.real));
        return true;
    case MONO_TYPE_R8:
        if (value.kind != ScriptFieldValue::kReal)
            return Mismatch(type, value, why);
        PutBytes(made, value.real);
        return true;
    case MONO_TYPE_STRING:
        if (value.kind != ScriptFieldValue::kText)
            return Mismatch(type, value, why);
        made.isReference = true;
        // An empty text makes an empty string, not null. Passed as a C string, the text ends at
        // its first zero character.
        made.reference = reinterpret_cast<MonoObject*>(mono_string_new(mono_domain_get(), value.text.c_str()));
        return true;
    case MONO_TYPE_VALUETYPE: return MakeStruct(type, klass, value, made, why);
    case MONO_TYPE_SZARRAY:
    {
        if (value.kind != ScriptFieldValue::kSequence)
            return Mismatch(type, value, why);
        MonoArray* array = nullptr;
        if (!MakeArray(klass, value.items, array, why))
            return false;
        made.isReference = true;
        made.reference = reinterpret_cast<MonoObject*>(array);
        return true;
    }
    case MONO_TYPE_GENERICINST: return MakeList(type, klass, value, made, why);
    case MONO_TYPE_CLASS:
        made.isReference = true;
        if (IsEngineObjectClass(klass))
        {
            if (value.kind != ScriptFieldValue::kObject)
                return Mismatch(type, value, why);
            // A null object is stored as null. Any other needs a managed object that is an
            // instance of the field's class or of one derived from it, so a Transform field
            // refuses a game object.
            made.reference = value.object ? ObjectToScriptingObject(value.object) : nullptr;
            if (value.object && (!made.reference || !mono_object_isinst(made.reference, klass)))
            {
                why = "is " + TypeName(type) + ", given an engine object of another class";
                return false;
            }
            return true;
        }
        if (value.kind != ScriptFieldValue::kRecord)
            return Mismatch(type, value, why);
        // Fields the record does not name keep the constructor's values. An error inside carries
        // both levels, such as "Door.lock: Lock.code: is T, given a text".
        made.reference = mono_object_new(mono_domain_get(), klass);
        mono_runtime_object_init(made.reference);
        return SetFieldsOf(made.reference, value.fields, why);
    default: why = "is " + TypeName(type) + ", a kind of field the builder does not write"; return false;
    }
}

// The field `name` that the class or a base class stores in scenes: not
// static, read-only, constant or non-serialized, and public or marked
// SerializeField.
MonoClassField* FindStoredField(MonoClass* klass, const std::string& name)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoImage* engine = manager ? manager->GetEngineImage() : nullptr;
    MonoClass* serializeField = engine ? mono_class_from_name(engine, "VeltoEngine", "SerializeField") : nullptr;
    // The first field found by that name decides: if it may not be stored, the search ends with
    // null and does not go on to a base class's field of the same name.
    for (MonoClass* declaring = klass; declaring; declaring = mono_class_get_parent(declaring))
    {
        MonoClassField* field = mono_class_get_field_from_name(declaring, name.c_str());
        if (!field)
            continue;
        const uint32_t flags = mono_field_get_flags(field);
        if (flags & (MONO_FIELD_ATTR_STATIC | MONO_FIELD_ATTR_INIT_ONLY | MONO_FIELD_ATTR_LITERAL |
                     MONO_FIELD_ATTR_NOT_SERIALIZED))
            return nullptr;
        // The access bits form one number, not separate flags, so they are masked out and compared
        // as a whole.
        if ((flags & MONO_FIELD_ATTR_FIELD_ACCESS_MASK) == MONO_FIELD_ATTR_PUBLIC)
            return field;
        MonoCustomAttrInfo* attributes = mono_custom_attrs_from_field(declaring, field);
        const bool marked = attributes && serializeField && mono_custom_attrs_has_attr(attributes, serializeField);
        if (attributes)
            mono_custom_attrs_free(attributes);
        return marked ? field : nullptr;
    }
    return nullptr;
}

bool SetFieldsOf(MonoObject* instance, const std::vector<ScriptField>& fields, std::string& why)
{
    MonoClass* klass = mono_object_get_class(instance);
    for (const ScriptField& field : fields)
    {
        // Named after the instance's own class, so an inherited field is reported under the
        // derived class, not the declaring one.
        const std::string where = std::string(mono_class_get_name(klass)) + "." + field.name;
        MonoClassField* stored = FindStoredField(klass, field.name);
        if (!stored)
        {
            why = where + ": the class has no stored field of that name";
            return false;
        }
        MadeValue made;
        if (!MakeValue(mono_field_get_type(stored), field.value, made, why))
        {
            why = where + ": " + why;
            return false;
        }
        // Mono takes the object itself for a reference field, but the address of the data for a
        // value type, so the two cannot share a call.
        if (made.isReference)
            mono_field_set_value(instance, stored, made.reference);
        else
            mono_field_set_value(instance, stored, made.bytes.data());
    }
    return true;
}
} // namespace

// `error` may be null and is written only on failure. An empty field list succeeds and changes
// nothing, provided the component has an instance.
bool SetScriptFields(MonoBehaviour& behaviour, const std::vector<ScriptField>& fields, std::string* error)
{
    MonoObject* instance = behaviour.GetInstance();
    std::string why;
    if (!instance)
        why = "the script component has no instance (its class is unknown or unusable)";
    else if (SetFieldsOf(instance, fields, why))
        return true;
    if (error)
        *error = why;
    return false;
}
