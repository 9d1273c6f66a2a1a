#pragma once
// A script component's serialized fields set by name before it is written, so
// a scene stores other values than the constructor's. The setter checks each
// name and value against the script class: a field the class does not
// serialize, or a value of another kind than the field's, fails with a message
// naming the class and the field, and a renamed field never writes a silent
// default.

#include <cstdint>
#include <string>
#include <vector>

class MonoBehaviour;
class Object;

struct ScriptField;

// One value for a field: a number, a flag, a text, a vector of 2 to 4
// numbers, a colour, an engine object (or none), a sequence (an array or a
// List<T>) or a record (a serializable class, made with its constructor, then
// its named fields set).
struct ScriptFieldValue
{
    enum Kind
    {
        kInteger, // integer fields and enums
        kReal, // float and double
        kFlag,
        kText,
        kVector, // Vector2, Vector3, Vector4 by count; Rect as (x, y, width, height)
        kColour, // Color, Color32
        kObject, // an engine object reference; null for none
        kSequence,
        kRecord,
    };
    Kind kind = kInteger;
    int64_t integer = 0;
    double real = 0.0;
    bool flag = false;
    std::string text;
    std::vector<float> numbers; // the vector's or the colour's components
    Object* object = nullptr;
    std::vector<ScriptFieldValue> items;
    std::vector<ScriptField> fields;

    static ScriptFieldValue Integer(int64_t value);
    static ScriptFieldValue Real(double value);
    static ScriptFieldValue Flag(bool value);
    static ScriptFieldValue Text(const std::string& value);
    static ScriptFieldValue Vector(std::vector<float> components);
    static ScriptFieldValue Colour(float r, float g, float b, float a);
    static ScriptFieldValue ObjectReference(Object* value);
    static ScriptFieldValue Sequence(std::vector<ScriptFieldValue> items);
    static ScriptFieldValue Record(std::vector<ScriptField> fields);
};

struct ScriptField
{
    std::string name;
    ScriptFieldValue value;
};

// Sets the fields of the bound component's instance, in order. False with
// the reason ("Class.field: ...") at the first field that fails; fields set
// before it keep their new values.
[[nodiscard]] bool SetScriptFields(MonoBehaviour& behaviour, const std::vector<ScriptField>& fields,
                                   std::string* error);
