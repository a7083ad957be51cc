#pragma once
// The number of empty fields of an item, by its message class, for the two marking
// rules that rank group members by it.

#include <QString>
#include <QtGlobal>
#include <vector>

namespace outlook {
class Item;
}

namespace twsp {

// One entry of a message class's table: a property, or the attachments entry (empty
// name), which adds the number of attachments.
using EmptyFieldTable = std::vector<QString>;

// The table walked for a message class: exact comparison with "IPM.Note",
// "IPM.Appointment", "IPM.Contact", "IPM.Task" and "IPM.Activity"; any other class
// gets Subject, Body and Categories.
const EmptyFieldTable& emptyFieldTableFor(const QString& messageClass);

// Empty fields plus attachments. A failing read ends the walk; the count reached so
// far is the result.
qint32 CountEmptyFields(const outlook::Item& item);

} // namespace twsp
